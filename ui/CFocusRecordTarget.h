#pragma once
// The receiver of the parameters dialog's request to show a record: the main
// window implements it and answers by making the record table's row of that
// record its focus cell. The dialog posts the request (WM_USER + 100): it
// reaches the receiver from the event loop, after the click that caused it.
#include <cstdint>

class CFocusRecordTarget {
public:
    // The request's message number, WM_USER + 100.
    enum { kFocusRecordRowMessage = 0x464 };

    virtual ~CFocusRecordTarget() = default;
    // wParam: the record position; lParam: unused (0). Returns 0.
    virtual int OnFocusRecordRow(intptr_t wParam, intptr_t lParam) = 0;
};
