// mFSO, portable part: the error numbers raised for Windows error codes.
#include "mFSO.h"

namespace vilm::mFSO {

int32_t MapApiError(uint32_t code) {
    switch (code) {
        case 2:  // file not found
            return 53;
        case 3:  // path not found
            return 76;
        case 4:  // too many open files
            return 67;
        case 5:   // access denied
        case 32:  // sharing violation
        case 33:  // lock violation
            return 70;
        case 14:  // out of memory
            return 7;
        case 29:  // write fault
        case 30:  // read fault
            return 57;
        case 38:  // end of file
            return 62;
        case 39:   // disk full
        case 112:  // disk full
            return 61;
        case 80:   // file exists
        case 183:  // already exists
            return 58;
        case 87:  // invalid parameter
            return 5;
        case 123:  // invalid name
            return 52;
        default:
            return static_cast<int32_t>(code);
    }
}

}  // namespace vilm::mFSO
