/*
 * Input bytes flow through four 64-bit lanes in 32-byte stripes, and the tail that fills no stripe
 * waits in the buffer. Resetting seeds the lanes, each update runs the whole stripes through the
 * chosen stripe function and keeps the rest, and the digest folds lanes, length and tail into one
 * value. The digest changes no state, so more input may follow it. How the input is cut into
 * pieces does not affect the result.
 */
#include "content_hash.h"

#include <bit>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define SLOTPACK_VECTOR_STRIPES 1
#endif

namespace slotpack::frame_detail {
namespace {

constexpr std::uint64_t PRIME1 = 0x9E3779B185EBCA87u;
constexpr std::uint64_t PRIME2 = 0xC2B2AE3D27D4EB4Fu;
constexpr std::uint64_t PRIME3 = 0x165667B19E3779F9u;
constexpr std::uint64_t PRIME4 = 0x85EBCA77C2B2AE63u;
constexpr std::uint64_t PRIME5 = 0x27D4EB2F165667C5u;

inline std::uint64_t load64(const std::uint8_t* p) noexcept {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    // The bytes are read as little-endian on every machine, so that the digest does not depend on
    // the host's byte order.
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}

inline std::uint32_t load32(const std::uint8_t* p) noexcept {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    return v;
}

inline std::uint64_t lane_round(std::uint64_t lane, std::uint64_t input) noexcept {
    return std::rotl(lane + input * PRIME2, 31) * PRIME1;
}

inline std::uint64_t merge(std::uint64_t hash, std::uint64_t lane) noexcept {
    return (hash ^ lane_round(0, lane)) * PRIME1 + PRIME4;
}

#ifdef SLOTPACK_VECTOR_STRIPES
// The target attribute enables these instructions for this function alone, so it may be called
// only after the CPU check in fastest_stripes.
__attribute__((target("avx512f,avx512vl,avx512dq"))) void vector_stripes(
    std::uint64_t* lanes, const std::uint8_t* data, std::size_t size) noexcept {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes));
    const __m256i prime1 = _mm256_set1_epi64x(static_cast<long long>(PRIME1));
    const __m256i prime2 = _mm256_set1_epi64x(static_cast<long long>(PRIME2));
    for (const std::uint8_t* end = data + size; data < end; data += 32) {
        const __m256i input = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data));
        v = _mm256_add_epi64(v, _mm256_mullo_epi64(input, prime2));
        v = _mm256_mullo_epi64(_mm256_rol_epi64(v, 31), prime1);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes), v);
}
#endif

}  // namespace

void scalar_stripes(std::uint64_t* lanes, const std::uint8_t* data, std::size_t size) noexcept {
    std::uint64_t v1 = lanes[0], v2 = lanes[1], v3 = lanes[2], v4 = lanes[3];
    for (const std::uint8_t* end = data + size; data < end; data += 32) {
        v1 = lane_round(v1, load64(data));
        v2 = lane_round(v2, load64(data + 8));
        v3 = lane_round(v3, load64(data + 16));
        v4 = lane_round(v4, load64(data + 24));
    }
    lanes[0] = v1;
    lanes[1] = v2;
    lanes[2] = v3;
    lanes[3] = v4;
}

stripes_function fastest_stripes() noexcept {
#ifdef SLOTPACK_VECTOR_STRIPES
    // The CPU is asked once, on the first call, for the same three features that the target
    // attribute names.
    static const bool vector = __builtin_cpu_supports("avx512vl") &&
                               __builtin_cpu_supports("avx512dq") &&
                               __builtin_cpu_supports("avx512f");
    if (vector) return &vector_stripes;
#endif
    return &scalar_stripes;
}

void content_hash::reset() noexcept {
    lanes_[0] = PRIME1 + PRIME2;
    lanes_[1] = PRIME2;
    lanes_[2] = 0;
    // Unsigned subtraction wraps modulo 2^64, as the hash's arithmetic needs.
    lanes_[3] = 0 - PRIME1;
    buffered_ = 0;
    total_ = 0;
}

void content_hash::update(const std::uint8_t* data, std::size_t size) noexcept {
    total_ += size;
    // Between calls buffered_ stays below 32: a stripe that becomes exactly full is hashed at
    // once, not kept.
    if (buffered_ + size < sizeof buffer_) {
        // An empty piece may come with a null pointer, which memcpy must not be given.
        if (size > 0) std::memcpy(buffer_ + buffered_, data, size);
        buffered_ += size;
        return;
    }
    if (buffered_ > 0) {
        // The test above ensures size >= n. With 20 bytes buffered and 70 given, 12 complete the
        // stripe, 32 of the other 58 are hashed in place and 26 are buffered.
        const std::size_t n = sizeof buffer_ - buffered_;
        std::memcpy(buffer_ + buffered_, data, n);
        stripes_(lanes_, buffer_, sizeof buffer_);
        data += n;
        size -= n;
        buffered_ = 0;
    }
    const std::size_t whole = size / 32 * 32;
    stripes_(lanes_, data, whole);
    buffered_ = size - whole;
    if (buffered_ > 0) std::memcpy(buffer_, data + whole, buffered_);
}

std::uint64_t content_hash::digest() const noexcept {
    std::uint64_t h;
    // The total decides, not buffered_, which is 0 again after exactly 32 bytes although the lanes
    // hold data.
    if (total_ >= 32) {
        h = std::rotl(lanes_[0], 1) + std::rotl(lanes_[1], 7) + std::rotl(lanes_[2], 12) +
            std::rotl(lanes_[3], 18);
        for (const std::uint64_t lane : lanes_) h = merge(h, lane);
    } else {
        h = PRIME5;  // the seed, 0, and the fifth prime
    }
    h += total_;
    const std::uint8_t* p = buffer_;
    std::size_t left = buffered_;
    // The tail goes in steps of 8, 4 and 1 bytes: 15 bytes take one, one and three steps.
    for (; left >= 8; p += 8, left -= 8) h = std::rotl(h ^ lane_round(0, load64(p)), 27) * PRIME1 + PRIME4;
    if (left >= 4) {
        // The value is widened before the multiply, which must keep 64 bits.
        h = std::rotl(h ^ (std::uint64_t{load32(p)} * PRIME1), 23) * PRIME2 + PRIME3;
        p += 4;
        left -= 4;
    }
    for (; left > 0; ++p, --left) h = std::rotl(h ^ (*p * PRIME5), 11) * PRIME1;
    // The shifts bring high bits down into the low ones, which multiplication alone cannot do.
    h ^= h >> 33;
    h *= PRIME2;
    h ^= h >> 29;
    h *= PRIME3;
    h ^= h >> 32;
    return h;
}

}  // namespace slotpack::frame_detail
