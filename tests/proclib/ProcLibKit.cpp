/*
 * A per-name cache of loaded libraries supplies the entry points that Call::Run invokes on the
 * vectors it owns. Set the bin limits in prm first, then Allocate, then Run with a library whose
 * Ok() holds.
 */
#include "tests/proclib/ProcLibKit.h"

#include <dlfcn.h>

#include <map>

namespace orvtest {

const ProcLib& LoadProcLib(const std::string& name) {
    static std::map<std::string, ProcLib> loaded;
    auto it = loaded.find(name);
    // A failed load is cached too, so it is not retried.
    if (it != loaded.end())
        return it->second;
    ProcLib lib;
    lib.path = std::string(ORV_PROGRAM_DIR) + "/lib/orvproc_" + name + ORV_PROCLIB_SUFFIX;
    lib.handle = dlopen(lib.path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (lib.handle) {
        lib.fortDll = reinterpret_cast<FortDllFn>(dlsym(lib.handle, "FORT_DLL"));
        lib.getVersion = reinterpret_cast<GetVersionFn>(dlsym(lib.handle, "GET_VERSION"));
    }
    return loaded.emplace(name, lib).first->second;
}

void Call::Allocate() {
    const size_t n = size_t(prm.N2 - prm.N1 + 1);
    for (auto* v : {&signal, &molecular, &backscatter, &error, &zenith, &joinedSignal,
                    &joinedBackground, &lidarRatio})
        v->assign(n, 0.0);
    accumulation.assign(n, 0);
}

void Call::Run(const ProcLib& lib) {
    // With N1 = 10 and Left = 12, the library's index 0 is element 2; ranges is not per bin and
    // takes no offset.
    const size_t o = size_t(Offset());
    lib.fortDll(signal.data() + o, molecular.data() + o, backscatter.data() + o, error.data() + o,
                &prm, zenith.data() + o, joinedSignal.data() + o, accumulation.data() + o,
                joinedBackground.data() + o, ranges, lidarRatio.data() + o);
}

_PARAM DefaultBlock() {
    _PARAM p{};
    p.Flashes = 1;
    p.p = 50.0;
    p.nr = 600;
    p.br = 0.0;
    p.teta = 0.0;
    p.dbr = 0.0;
    p.fi = 0.0;
    p.g = 0.0;
    p.d_tau = 0.0;
    p.w_p = 0.0;
    p.cf_br = 1.0;
    p.cf_pl = 1.0;
    // Calibrate uses these as powers of ten: -2 to 2 spans 0.01 to 100 times its base, searched
    // only when dbr is above zero.
    p.bs_min = -2.0;
    p.bs_max = 2.0;
    p.p_min = 0.4;
    p.p_max = 4.0;
    p.effect = 1.0;
    return p;
}

} // namespace orvtest
