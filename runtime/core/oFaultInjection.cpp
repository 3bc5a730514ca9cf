/*
 * Starts with no hook, so no operation is made to fail.
 */
#include "core/oFaultInjection.h"

std::atomic<oFaultInjection::Hook> oFaultInjection::hook{nullptr};
