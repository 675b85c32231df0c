#include "perf/switches.h"

#include <cstdlib>
#include <cstring>

namespace nivlo::perf {

namespace {
bool switched_off(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && std::strcmp(value, "0") != 0;
}
} // namespace

bool pools_enabled() {
    // Read once: memory taken with the pools on must be given back to them.
    static const bool on = !switched_off("NIVLO_NO_POOLS");
    return on;
}

} // namespace nivlo::perf

namespace nivlo::perf {

bool vector_scans_enabled() {
    static const bool on = !switched_off("NIVLO_NO_VECTOR");
    return on;
}

bool beyond_sse2_enabled() {
    static const bool on = vector_scans_enabled() && !switched_off("NIVLO_SSE2_ONLY");
    return on;
}

bool borrowing_enabled() {
    static const bool on = !switched_off("NIVLO_NO_BORROW");
    return on;
}

bool quick_paths_enabled() {
    static const bool on = !switched_off("NIVLO_NO_QUICK");
    return on;
}

} // namespace nivlo::perf
