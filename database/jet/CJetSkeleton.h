#pragma once
// The pages of a new, empty Jet 4 database, built one by one: the header,
// the global usage map, the four system tables (MSysObjects, MSysACEs,
// MSysQueries, MSysRelationships) with their usage maps, index pages and
// rows - the containers "Tables", "Databases", "Relationships", the database
// object "MSysDb", the system tables themselves and their access rows.
#include "database/jet/CJetPageFile.h"

class CJetSkeleton {
public:
    static constexpr uint32_t kPages = 16;
    // Writes pages 0 .. kPages - 1 of an empty file.
    static void Write(CJetPageFile& file, double now);
};
