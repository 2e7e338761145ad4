// GoogleTest main that also tells the corpus where the running program is,
// so the "executable" sample is a real executable on every platform.
#include <gtest/gtest.h>

#include "corpus.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (argc > 0) vilm::corpus::setProgramPath(argv[0]);
    return RUN_ALL_TESTS();
}
