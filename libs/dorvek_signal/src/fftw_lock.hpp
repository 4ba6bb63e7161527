#pragma once
#include <mutex>

namespace dorvek::fftw {
// Held while FFTW plans or destroys a plan.
std::mutex& planner_lock();
}  // namespace dorvek::fftw
