// The retry pattern: an operation answering 0 for failure is called up to
// nAttempts times, stopping at the first non-zero answer, with no pause.
#pragma once

template <typename Fn>
auto CallUntilNonZero(Fn&& fn, int nAttempts = 3) {
    decltype(fn()) result{};
    for (int i = 0; i < nAttempts && result == 0; ++i) result = fn();
    return result;
}
