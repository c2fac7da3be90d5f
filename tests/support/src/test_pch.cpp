// The precompiled header of the test programs' own sources is built for this
// library and reused by each test program (tests/support/CMakeLists.txt).
