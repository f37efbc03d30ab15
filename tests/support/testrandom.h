#pragma once
// A small deterministic generator (splitmix64) for tests that try random
// inputs: the same sequence on every platform and every run.

#include <cstddef>
#include <cstdint>

class Random
{
public:
    explicit Random(std::uint64_t seed) : m_state(seed) {}
    std::uint64_t next()
    {
        std::uint64_t z = (m_state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    // A number from 0 to bound - 1; 0 when bound is 0 (or less).
    std::size_t below(std::size_t bound) { return bound ? static_cast<std::size_t>(next() % bound) : 0; }
    int below(int bound) { return bound > 0 ? static_cast<int>(next() % static_cast<std::uint64_t>(bound)) : 0; }

private:
    std::uint64_t m_state;
};
