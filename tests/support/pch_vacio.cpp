// Holds the precompiled header the test programs share; compiles nothing of its own.
