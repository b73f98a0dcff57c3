// Sizes worked out from what a file states, checked. Each helper computes the
// exact result and stores it only when it fits the result's type; false means
// the file asks for more than can be counted, and the caller refuses it.
//
//   CheckedMul(a, b, &out)   CheckedAdd(a, b, &out)   CheckedMul3(a, b, c, &out)
//   CheckedFits(value, &out)   (a conversion that keeps the value exactly)
#pragma once

#include <stddef.h>
#include <stdint.h>

template <typename A, typename B, typename T>
inline bool CheckedMul(A a, B b, T *out)
{
    T r;
    if (__builtin_mul_overflow(a, b, &r))
        return false;
    *out = r;
    return true;
}

template <typename A, typename B, typename T>
inline bool CheckedAdd(A a, B b, T *out)
{
    T r;
    if (__builtin_add_overflow(a, b, &r))
        return false;
    *out = r;
    return true;
}

template <typename A, typename B, typename C, typename T>
inline bool CheckedMul3(A a, B b, C c, T *out)
{
    T ab;
    return CheckedMul(a, b, &ab) && CheckedMul(ab, c, out);
}

template <typename V, typename T>
inline bool CheckedFits(V value, T *out)
{
    T r;
    if (__builtin_add_overflow(value, 0, &r))
        return false;
    *out = r;
    return true;
}
