#pragma once
// SIMD lanes, written once for every width: the kinds' batched kernels (four or eight voices at a
// time, one per lane) and their runs of frames are templates over the number of lanes, and the
// width comes from the type.
//
//   Floats<N>, Ints<N>    N = 4 (SSE2, every x86-64) or N = 8 (AVX2): 32-bit lanes
//   Doubles<N>            N = 2 or N = 4: the 64-bit halves of Floats<2N> widened
//   wide()                whether this processor runs eight lanes: the one processor check
//   by_width(f)           runs f.template operator()<8>() where wide(), else <4>()
//
// Every operation is one instruction (or the one fixed sequence) of the width's own instruction
// set, with that instruction's exact semantics, so a kernel written on these types computes the same
// bits as the same sequence of hand-written intrinsics, and the same bits at four and eight lanes:
//   - compares give a mask, each lane all ones or all zeros, with C's meaning on NaN: `!=` is true
//     when either side is NaN, every other compare false;
//   - select(mask, a, b) takes such a mask (a compare's, or `&`, `|`, andnot of them); blend(sign,
//     a, b) reads each lane's sign bit alone, as the eight-lane blend instruction does;
//   - min(a, b) / max(a, b) are the processor's: b when either is NaN or both are zero;
//   - truncate and round convert to 32-bit integers (0x80000000 out of range), round by the current
//     rounding mode (to nearest, halves to even, unless changed);
//   - nothing contracts: the build keeps every multiply and add a rounding of its own.
//
// A kernel that runs at both widths is a template over N marked VESK_SIMD_INLINE, called from a
// four-lane caller as it is and from an eight-lane one through VESK_SIMD_WIDE (or by_width): the
// eight-lane operations are written without a target attribute of their own, so they inline into
// any caller compiled for AVX2 and only there. Eight lanes pass by value only into inlined
// functions: a helper that takes or returns them is VESK_SIMD_INLINE too (an out-of-line call from
// code inlined into an AVX2 function may pass them in a way its callee does not expect).
//
// Built this way, a kernel compiles to the instructions the same kernel written in intrinsics
// compiles to, and as fast, because the types keep to four rules (each one's absence cost the kinds
// 5 to 30 % once):
//   - the eight-lane types are laid out as the AVX2 registers they wrap (VESK_SIMD_LAY_OUT_WIDE):
//     laid out in a build for SSE2, each would be a block of memory, copied through the stack;
//   - copying a value assigns its register (the copy assignment): a record copied whole keeps
//     values held in arrays of lanes across a loop in memory;
//   - an eight-lane splat is a shuffle of one four-lane register: a broadcast where the value
//     varies, a constant that folds where it does not (a list of eight elements, built in a
//     kernel before it is inlined into its AVX2 caller, stays built element by element);
//   - with g++ the float bitwise operations and compares are the instructions' builtins, as the
//     intrinsics are (written as vector expressions, g++ rewrites masks' and-nots into blends).
// A loop over a table of coefficients in a kernel carries `#pragma GCC unroll` (each coefficient
// then a constant of its own), and a large helper used at four lanes in several places may be
// left to the compiler to inline or not, as a hand-written `inline` one was.

#include <emmintrin.h>
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

// Eight lanes are passed by value between inlined functions only: the note that the ABI of 32-byte
// arguments changed long ago says nothing here.
#pragma GCC diagnostic ignored "-Wpsabi"

// A function whose body is compiled for AVX2 (it may use eight lanes; call it only where wide()).
#define VESK_SIMD_WIDE [[gnu::target("avx2")]]
// A kernel or helper inlined into its caller, whose width it takes.
#define VESK_SIMD_INLINE [[gnu::always_inline]] inline

// Lays out an eight-lane type as the AVX2 register it wraps (the build targets SSE2: laid out
// there, the record would be a block of memory wherever it lives). Right after the type, before
// anything else completes it.
#if defined(__clang__) || defined(__AVX__)
#define VESK_SIMD_LAY_OUT_WIDE(T) static_assert(sizeof(T) == 32)
#else
#define VESK_SIMD_LAY_OUT_WIDE(T) \
  _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")") static_assert(sizeof(T) == 32); _Pragma("GCC pop_options")
#endif

namespace vesk::simd {

// Whether the processor runs eight lanes (AVX2). Read once; static initialisers may call it.
inline bool wide() noexcept {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
}

// The four-lane unit's control and status word (MXCSR): its rounding mode, flush-to-zero and
// denormals-are-zero bits, and the sticky exception flags.
inline uint32_t control_word() noexcept { return _mm_getcsr(); }
inline void set_control_word(uint32_t word) noexcept { _mm_setcsr(word); }

template <size_t N>
struct Floats;
template <size_t N>
struct Ints;
template <size_t N>
struct Doubles;

namespace detail {
template <size_t N>
struct Native;
template <>
struct Native<4> {
  using F = __m128;
  using I = __m128i;
  using D = __m128d;  // two doubles
  using SI = __v4si;
  using SU = __v4su;
  using SD = __v2di;
  using UD = __v2du;
  using SC = __v16qi;
};
template <>
struct Native<8> {
  using F = __m256;
  using I = __m256i;
  using D = __m256d;  // four doubles
  using SI = __v8si;
  using SU = __v8su;
  using SD = __v4di;
  using UD = __v4du;
  using SC = __v32qi;
};

// Eight lanes as two halves of four: clang checks the instruction set of a builtin where it is
// written rather than where it lands, so its eight-lane operations without a portable form run as
// two four-lane ones (the same bits).
#if defined(__clang__)
#define VESK_SIMD_HALVES 1
VESK_SIMD_INLINE __m128 lo(__m256 x) noexcept { return __builtin_shufflevector(x, x, 0, 1, 2, 3); }
VESK_SIMD_INLINE __m128 hi(__m256 x) noexcept { return __builtin_shufflevector(x, x, 4, 5, 6, 7); }
VESK_SIMD_INLINE __m256 join(__m128 a, __m128 b) noexcept { return __builtin_shufflevector(a, b, 0, 1, 2, 3, 4, 5, 6, 7); }
VESK_SIMD_INLINE __m128d lo(__m256d x) noexcept { return __builtin_shufflevector(x, x, 0, 1); }
VESK_SIMD_INLINE __m128d hi(__m256d x) noexcept { return __builtin_shufflevector(x, x, 2, 3); }
VESK_SIMD_INLINE __m256d join(__m128d a, __m128d b) noexcept { return __builtin_shufflevector(a, b, 0, 1, 2, 3); }
VESK_SIMD_INLINE __m128i lo(__m256i x) noexcept { return __builtin_shufflevector(x, x, 0, 1); }
VESK_SIMD_INLINE __m128i hi(__m256i x) noexcept { return __builtin_shufflevector(x, x, 2, 3); }
VESK_SIMD_INLINE __m256i join(__m128i a, __m128i b) noexcept { return __builtin_shufflevector(a, b, 0, 1, 2, 3); }
#else
#define VESK_SIMD_HALVES 0
#endif

}  // namespace detail

// N floats.
template <size_t N>
struct Floats {
  static_assert(N == 4 || N == 8, "four or eight lanes");
  using Native = typename detail::Native<N>::F;
  using SI = typename detail::Native<N>::SI;
  static constexpr size_t size = N;
  Native v;

  Floats() = default;
  Floats(const Floats&) = default;
  // The register assigned, not the record copied (see above).
  VESK_SIMD_INLINE Floats& operator=(const Floats& o) noexcept { return v = o.v, *this; }
  // From and to the native vector type (what code not yet on the lane types passes around).
  VESK_SIMD_INLINE Floats(Native x) noexcept : v(x) {}
  VESK_SIMD_INLINE operator Native() const noexcept { return v; }
  // Lane 0 first.
  template <typename... T>
  VESK_SIMD_INLINE static Floats set(T... x) noexcept {
    static_assert(sizeof...(T) == N);
    return {Native{static_cast<float>(x)...}};
  }
  // (Eight lanes as a shuffle of one four-lane register: the broadcast instruction where x varies,
  // a folded constant where it does not. A vector listed element by element in a kernel compiled
  // without AVX2 stays built element by element once inlined into an AVX2 function.)
  VESK_SIMD_INLINE static Floats splat(float x) noexcept {
    if constexpr (N == 4) {
      return {Native{x, x, x, x}};
    } else {
      const __m128 one = {x};
      return {__builtin_shufflevector(one, one, 0, 0, 0, 0, 0, 0, 0, 0)};
    }
  }
  VESK_SIMD_INLINE static Floats zero() noexcept { return {Native{}}; }
  // Lane l = f(l), lane 0 first.
  template <typename Fn>
  VESK_SIMD_INLINE static Floats gather(Fn&& f) noexcept {
    if constexpr (N == 4)
      return {Native{f(size_t{0}), f(size_t{1}), f(size_t{2}), f(size_t{3})}};
    else
      return {Native{f(size_t{0}), f(size_t{1}), f(size_t{2}), f(size_t{3}), f(size_t{4}), f(size_t{5}),
                     f(size_t{6}), f(size_t{7})}};
  }
  VESK_SIMD_INLINE static Floats load(const float* p) noexcept {
    struct [[gnu::packed, gnu::may_alias]] U {
      Native x;
    };
    return {reinterpret_cast<const U*>(p)->x};
  }
  // p aligned to the width (16 or 32 bytes).
  VESK_SIMD_INLINE static Floats load_aligned(const float* p) noexcept { return {*reinterpret_cast<const Native*>(p)}; }
  VESK_SIMD_INLINE void store(float* p) const noexcept {
    struct [[gnu::packed, gnu::may_alias]] U {
      Native x;
    };
    reinterpret_cast<U*>(p)->x = v;
  }
  VESK_SIMD_INLINE void store_aligned(float* p) const noexcept { *reinterpret_cast<Native*>(p) = v; }
  // f(l, lane l), lane 0 first.
  template <typename Fn>
  VESK_SIMD_INLINE void scatter(Fn&& f) const noexcept {
    alignas(N * 4) float e[N];
    store_aligned(e);
    for (size_t l = 0; l < N; ++l) f(l, e[l]);
  }
  // Lane 0.
  VESK_SIMD_INLINE float first() const noexcept { return v[0]; }

  VESK_SIMD_INLINE friend Floats operator+(Floats a, Floats b) noexcept { return {a.v + b.v}; }
  VESK_SIMD_INLINE friend Floats operator-(Floats a, Floats b) noexcept { return {a.v - b.v}; }
  VESK_SIMD_INLINE friend Floats operator*(Floats a, Floats b) noexcept { return {a.v * b.v}; }
  VESK_SIMD_INLINE friend Floats operator/(Floats a, Floats b) noexcept { return {a.v / b.v}; }
  VESK_SIMD_INLINE Floats& operator+=(Floats b) noexcept { return v = v + b.v, *this; }
  VESK_SIMD_INLINE Floats& operator-=(Floats b) noexcept { return v = v - b.v, *this; }
  VESK_SIMD_INLINE Floats& operator*=(Floats b) noexcept { return v = v * b.v, *this; }

  // Bitwise, on the lanes' bits (masks, signs).
  // (The instructions' builtins with g++; see above.)
  VESK_SIMD_INLINE friend Floats operator&(Floats a, Floats b) noexcept {
#if !VESK_SIMD_HALVES
    if constexpr (N == 4) return {__builtin_ia32_andps(a.v, b.v)};
    if constexpr (N == 8) return {__builtin_ia32_andps256(a.v, b.v)};
#endif
    return {Native(SI(a.v) & SI(b.v))};
  }
  VESK_SIMD_INLINE friend Floats operator|(Floats a, Floats b) noexcept {
#if !VESK_SIMD_HALVES
    if constexpr (N == 4) return {__builtin_ia32_orps(a.v, b.v)};
    if constexpr (N == 8) return {__builtin_ia32_orps256(a.v, b.v)};
#endif
    return {Native(SI(a.v) | SI(b.v))};
  }
  VESK_SIMD_INLINE friend Floats operator^(Floats a, Floats b) noexcept {
#if !VESK_SIMD_HALVES
    if constexpr (N == 4) return {__builtin_ia32_xorps(a.v, b.v)};
    if constexpr (N == 8) return {__builtin_ia32_xorps256(a.v, b.v)};
#endif
    return {Native(SI(a.v) ^ SI(b.v))};
  }
  // ~a & b.
  VESK_SIMD_INLINE friend Floats andnot(Floats a, Floats b) noexcept {
#if !VESK_SIMD_HALVES
    if constexpr (N == 4) return {__builtin_ia32_andnps(a.v, b.v)};
    if constexpr (N == 8) return {__builtin_ia32_andnps256(a.v, b.v)};
#endif
    return {Native(~SI(a.v) & SI(b.v))};
  }
  // |x|: the sign bit cleared.
  VESK_SIMD_INLINE friend Floats abs(Floats x) noexcept { return andnot(splat(-0.0f), x); }

#if VESK_SIMD_HALVES
#define VESK_SIMD_COMPARE(op, four, pred) \
  VESK_SIMD_INLINE friend Floats operator op(Floats a, Floats b) noexcept { return {Native(a.v op b.v)}; }
#else
#define VESK_SIMD_COMPARE(op, four, pred)                                             \
  VESK_SIMD_INLINE friend Floats operator op(Floats a, Floats b) noexcept {           \
    if constexpr (N == 4) return {__builtin_ia32_##four(a.v, b.v)};                  \
    else return {__builtin_ia32_cmpps256(a.v, b.v, pred)};                           \
  }
#endif
  VESK_SIMD_COMPARE(==, cmpeqps, _CMP_EQ_OQ)
  VESK_SIMD_COMPARE(!=, cmpneqps, _CMP_NEQ_UQ)
  VESK_SIMD_COMPARE(<, cmpltps, _CMP_LT_OS)
  VESK_SIMD_COMPARE(<=, cmpleps, _CMP_LE_OS)
  VESK_SIMD_COMPARE(>, cmpgtps, _CMP_GT_OS)
  VESK_SIMD_COMPARE(>=, cmpgeps, _CMP_GE_OS)
#undef VESK_SIMD_COMPARE
  // Lanes where either side is NaN.
  VESK_SIMD_INLINE friend Floats unordered(Floats a, Floats b) noexcept {
    if constexpr (N == 4)
      return {_mm_cmpunord_ps(a.v, b.v)};
    else
#if VESK_SIMD_HALVES
      return (a != a) | (b != b);
#else
      return {Native(__builtin_ia32_cmpps256(a.v, b.v, _CMP_UNORD_Q))};
#endif
  }

  // mask ? a : b, lane by lane.
  VESK_SIMD_INLINE friend Floats select(Floats mask, Floats a, Floats b) noexcept {
#if !VESK_SIMD_HALVES
    if constexpr (N == 8) return {__builtin_ia32_blendvps256(b.v, a.v, mask.v)};
#endif
    return (mask & a) | andnot(mask, b);
  }
  // a where lane l's sign bit is set, else b: the eight-lane blend instruction, whose choice reads
  // the sign bit alone, so `sign` need not be a mask (a shifted integer, a double's sign). At four
  // lanes, and with clang, the sign spread over the lane first (the same bits).
  VESK_SIMD_INLINE friend Floats blend(Floats sign, Floats a, Floats b) noexcept {
#if !VESK_SIMD_HALVES
    if constexpr (N == 8) return {__builtin_ia32_blendvps256(b.v, a.v, sign.v)};
#endif
    return select({Native(SI(sign.v) >> 31)}, a, b);
  }
  // Bit l set where lane l's sign bit is (a mask's lanes that are set).
  VESK_SIMD_INLINE friend int bits(Floats mask) noexcept {
    if constexpr (N == 4)
      return _mm_movemask_ps(mask.v);
    else
#if VESK_SIMD_HALVES
      return _mm_movemask_ps(detail::lo(mask.v)) | _mm_movemask_ps(detail::hi(mask.v)) << 4;
#else
      return __builtin_ia32_movmskps256(mask.v);
#endif
  }
  static constexpr int kAll = (1 << N) - 1;

  VESK_SIMD_INLINE friend Floats min(Floats a, Floats b) noexcept {
    if constexpr (N == 4)
      return {_mm_min_ps(a.v, b.v)};
    else
#if VESK_SIMD_HALVES
      return {detail::join(_mm_min_ps(detail::lo(a.v), detail::lo(b.v)), _mm_min_ps(detail::hi(a.v), detail::hi(b.v)))};
#else
      return {__builtin_ia32_minps256(a.v, b.v)};
#endif
  }
  VESK_SIMD_INLINE friend Floats max(Floats a, Floats b) noexcept {
    if constexpr (N == 4)
      return {_mm_max_ps(a.v, b.v)};
    else
#if VESK_SIMD_HALVES
      return {detail::join(_mm_max_ps(detail::lo(a.v), detail::lo(b.v)), _mm_max_ps(detail::hi(a.v), detail::hi(b.v)))};
#else
      return {__builtin_ia32_maxps256(a.v, b.v)};
#endif
  }
  VESK_SIMD_INLINE friend Floats sqrt(Floats x) noexcept {
    if constexpr (N == 4)
      return {_mm_sqrt_ps(x.v)};
    else
#if VESK_SIMD_HALVES
      return {detail::join(_mm_sqrt_ps(detail::lo(x.v)), _mm_sqrt_ps(detail::hi(x.v)))};
#else
      return {__builtin_ia32_sqrtps256(x.v)};
#endif
  }
};
VESK_SIMD_LAY_OUT_WIDE(Floats<8>);

// N 32-bit integers.
template <size_t N>
struct Ints {
  static_assert(N == 4 || N == 8, "four or eight lanes");
  using Native = typename detail::Native<N>::I;
  using SI = typename detail::Native<N>::SI;
  using SU = typename detail::Native<N>::SU;
  using SD = typename detail::Native<N>::SD;
  using UD = typename detail::Native<N>::UD;
  static constexpr size_t size = N;
  Native v;

  Ints() = default;
  Ints(const Ints&) = default;
  VESK_SIMD_INLINE Ints& operator=(const Ints& o) noexcept { return v = o.v, *this; }
  // From and to the native vector type (what code not yet on the lane types passes around).
  VESK_SIMD_INLINE Ints(Native x) noexcept : v(x) {}
  VESK_SIMD_INLINE operator Native() const noexcept { return v; }
  // Lane 0 first.
  template <typename... T>
  VESK_SIMD_INLINE static Ints set(T... x) noexcept {
    static_assert(sizeof...(T) == N);
    return {Native(SI{static_cast<int32_t>(x)...})};
  }
  // 64-bit lanes (N / 2 of them, pairs of 32-bit lanes, low first), lane 0 first.
  VESK_SIMD_INLINE static Ints splat64(int64_t x) noexcept {
    if constexpr (N == 4) {
      return {Native(SD{x, x})};
    } else {
      const __v2di one = {x};
      return {Native(__builtin_shufflevector(one, one, 0, 0, 0, 0))};
    }
  }
  template <typename... T>
  VESK_SIMD_INLINE static Ints set64(T... x) noexcept {
    static_assert(sizeof...(T) == N / 2);
    return {Native(SD{static_cast<long long>(x)...})};
  }
  VESK_SIMD_INLINE int64_t lane64(size_t l) const noexcept { return SD(v)[l]; }
  VESK_SIMD_INLINE static Ints splat(int32_t x) noexcept {
    if constexpr (N == 4) {
      return {Native(SI{x, x, x, x})};
    } else {
      const __v4si one = {x};
      return {Native(__builtin_shufflevector(one, one, 0, 0, 0, 0, 0, 0, 0, 0))};
    }
  }
  VESK_SIMD_INLINE static Ints zero() noexcept { return {Native{}}; }
  VESK_SIMD_INLINE static Ints load(const void* p) noexcept {
    struct [[gnu::packed, gnu::may_alias]] U {
      Native x;
    };
    return {reinterpret_cast<const U*>(p)->x};
  }
  // p aligned to the width.
  VESK_SIMD_INLINE static Ints load_aligned(const void* p) noexcept { return {*reinterpret_cast<const Native*>(p)}; }
  VESK_SIMD_INLINE void store_aligned(void* p) const noexcept { *reinterpret_cast<Native*>(p) = v; }
  VESK_SIMD_INLINE void store(void* p) const noexcept {
    struct [[gnu::packed, gnu::may_alias]] U {
      Native x;
    };
    reinterpret_cast<U*>(p)->x = v;
  }
  VESK_SIMD_INLINE int32_t lane(size_t l) const noexcept { return SI(v)[l]; }

  // Added and subtracted as unsigned lanes: the same instruction, wrapping where the signed form
  // would overflow.
  VESK_SIMD_INLINE friend Ints operator+(Ints a, Ints b) noexcept { return {Native(SU(a.v) + SU(b.v))}; }
  VESK_SIMD_INLINE friend Ints operator-(Ints a, Ints b) noexcept { return {Native(SU(a.v) - SU(b.v))}; }
  VESK_SIMD_INLINE friend Ints operator&(Ints a, Ints b) noexcept { return {Native(SI(a.v) & SI(b.v))}; }
  VESK_SIMD_INLINE friend Ints operator|(Ints a, Ints b) noexcept { return {Native(SI(a.v) | SI(b.v))}; }
  VESK_SIMD_INLINE friend Ints operator^(Ints a, Ints b) noexcept { return {Native(SI(a.v) ^ SI(b.v))}; }
  VESK_SIMD_INLINE friend Ints andnot(Ints a, Ints b) noexcept { return {Native(~SI(a.v) & SI(b.v))}; }
  // 64-bit lanes added, subtracted.
  VESK_SIMD_INLINE friend Ints add64(Ints a, Ints b) noexcept { return {Native(UD(a.v) + UD(b.v))}; }
  VESK_SIMD_INLINE friend Ints sub64(Ints a, Ints b) noexcept { return {Native(UD(a.v) - UD(b.v))}; }
  // Bit l set where lane l's top bit is (a mask's lanes that are set).
  VESK_SIMD_INLINE friend int bits(Ints mask) noexcept { return bits(Floats<N>{typename Floats<N>::Native(mask.v)}); }
  static constexpr int kAll = (1 << N) - 1;
  VESK_SIMD_INLINE friend Ints min(Ints a, Ints b) noexcept {
#if !VESK_SIMD_HALVES
    if constexpr (N == 8) return {Native(__builtin_ia32_pminsd256(SI(a.v), SI(b.v)))};
#endif
    const Ints less = a < b;
    return (less & a) | andnot(less, b);
  }
  VESK_SIMD_INLINE friend Ints max(Ints a, Ints b) noexcept {
#if !VESK_SIMD_HALVES
    if constexpr (N == 8) return {Native(__builtin_ia32_pmaxsd256(SI(a.v), SI(b.v)))};
#endif
    const Ints more = a > b;
    return (more & a) | andnot(more, b);
  }
  VESK_SIMD_INLINE friend Ints operator==(Ints a, Ints b) noexcept { return {Native(SI(a.v) == SI(b.v))}; }
  VESK_SIMD_INLINE friend Ints operator>(Ints a, Ints b) noexcept { return {Native(SI(a.v) > SI(b.v))}; }
  VESK_SIMD_INLINE friend Ints operator<(Ints a, Ints b) noexcept { return {Native(SI(a.v) < SI(b.v))}; }
};
VESK_SIMD_LAY_OUT_WIDE(Ints<8>);

// Whether every lane of a mask is set (a compare's mask: each lane all ones or all zeros), by the
// integer unit's own byte test: `bits(mask) == kAll` would send an integer compare's mask through
// the float unit first.
template <size_t N>
VESK_SIMD_INLINE bool all(Ints<N> mask) noexcept {
  if constexpr (N == 4)
    return _mm_movemask_epi8(mask.v) == 0xffff;
  else
#if VESK_SIMD_HALVES
    return (_mm_movemask_epi8(detail::lo(mask.v)) & _mm_movemask_epi8(detail::hi(mask.v))) == 0xffff;
#else
    return __builtin_ia32_pmovmskb256(typename detail::Native<8>::SC(mask.v)) == -1;
#endif
}

// Shifts of each lane by a constant: left; right filling with the sign; right filling with zeros;
// and of each 64-bit lane, left and right filling with zeros.
template <int K, size_t N>
VESK_SIMD_INLINE Ints<N> shl(Ints<N> x) noexcept {
  return {typename Ints<N>::Native(typename Ints<N>::SI(x.v) << K)};
}
template <int K, size_t N>
VESK_SIMD_INLINE Ints<N> sar(Ints<N> x) noexcept {
  return {typename Ints<N>::Native(typename Ints<N>::SI(x.v) >> K)};
}
template <int K, size_t N>
VESK_SIMD_INLINE Ints<N> shr(Ints<N> x) noexcept {
  return {typename Ints<N>::Native(typename detail::Native<N>::SU(x.v) >> K)};
}
template <int K, size_t N>
VESK_SIMD_INLINE Ints<N> shl64(Ints<N> x) noexcept {
  return {typename Ints<N>::Native(typename Ints<N>::SD(x.v) << K)};
}
template <int K, size_t N>
VESK_SIMD_INLINE Ints<N> shr64(Ints<N> x) noexcept {
  using U = typename detail::Native<N>::UD;
  return {typename Ints<N>::Native(U(x.v) >> K)};
}

// Lanes picked from a (0 … N − 1) and b (N … 2N − 1): lane l of the result is lane L_l of the two.
template <int... L, size_t N>
VESK_SIMD_INLINE Floats<N> mix(Floats<N> a, Floats<N> b) noexcept {
  static_assert(sizeof...(L) == N);
  return {__builtin_shufflevector(a.v, b.v, L...)};
}
template <int... L, size_t N>
VESK_SIMD_INLINE Ints<N> mix(Ints<N> a, Ints<N> b) noexcept {
  static_assert(sizeof...(L) == N);
  using SI = typename Ints<N>::SI;
  return {typename Ints<N>::Native(__builtin_shufflevector(SI(a.v), SI(b.v), L...))};
}
// Lane l of the result is lane L_l of x.
template <int... L, size_t N>
VESK_SIMD_INLINE Floats<N> permute(Floats<N> x) noexcept {
  return mix<L...>(x, x);
}
template <int... L, size_t N>
VESK_SIMD_INLINE Ints<N> permute(Ints<N> x) noexcept {
  return mix<L...>(x, x);
}

// Four rows turned into four columns, in each four-lane half: lane j of row i becomes lane i of
// row j (lane 4 + j of row i, lane 4 + i of row j).
template <size_t N>
VESK_SIMD_INLINE void transpose(Floats<N>& r0, Floats<N>& r1, Floats<N>& r2, Floats<N>& r3) noexcept {
  if constexpr (N == 4) {
    const Floats<N> t0 = mix<0, 4, 1, 5>(r0, r1), t1 = mix<2, 6, 3, 7>(r0, r1);
    const Floats<N> t2 = mix<0, 4, 1, 5>(r2, r3), t3 = mix<2, 6, 3, 7>(r2, r3);
    r0 = mix<0, 1, 4, 5>(t0, t2), r1 = mix<2, 3, 6, 7>(t0, t2);
    r2 = mix<0, 1, 4, 5>(t1, t3), r3 = mix<2, 3, 6, 7>(t1, t3);
  } else {
    const Floats<N> t0 = mix<0, 8, 1, 9, 4, 12, 5, 13>(r0, r1), t1 = mix<2, 10, 3, 11, 6, 14, 7, 15>(r0, r1);
    const Floats<N> t2 = mix<0, 8, 1, 9, 4, 12, 5, 13>(r2, r3), t3 = mix<2, 10, 3, 11, 6, 14, 7, 15>(r2, r3);
    r0 = mix<0, 1, 8, 9, 4, 5, 12, 13>(t0, t2), r1 = mix<2, 3, 10, 11, 6, 7, 14, 15>(t0, t2);
    r2 = mix<0, 1, 8, 9, 4, 5, 12, 13>(t1, t3), r3 = mix<2, 3, 10, 11, 6, 7, 14, 15>(t1, t3);
  }
}

// N doubles: Doubles<2> and Doubles<4>, the halves of Floats<4> and Floats<8>.
template <size_t N>
struct Doubles {
  static_assert(N == 2 || N == 4, "two or four lanes");
  using Native = typename detail::Native<N * 2>::D;
  using SD = typename detail::Native<N * 2>::SD;
  static constexpr size_t size = N;
  Native v;

  Doubles() = default;
  Doubles(const Doubles&) = default;
  VESK_SIMD_INLINE Doubles& operator=(const Doubles& o) noexcept { return v = o.v, *this; }
  // From and to the native vector type (what code not yet on the lane types passes around).
  VESK_SIMD_INLINE Doubles(Native x) noexcept : v(x) {}
  VESK_SIMD_INLINE operator Native() const noexcept { return v; }
  // Lane 0 first.
  template <typename... T>
  VESK_SIMD_INLINE static Doubles set(T... x) noexcept {
    static_assert(sizeof...(T) == N);
    return {Native{static_cast<double>(x)...}};
  }
  VESK_SIMD_INLINE static Doubles splat(double x) noexcept {
    if constexpr (N == 2) {
      return {Native{x, x}};
    } else {
      const __m128d one = {x};
      return {__builtin_shufflevector(one, one, 0, 0, 0, 0)};
    }
  }
  VESK_SIMD_INLINE static Doubles zero() noexcept { return {Native{}}; }
  template <typename Fn>
  VESK_SIMD_INLINE static Doubles gather(Fn&& f) noexcept {
    if constexpr (N == 2)
      return {Native{f(size_t{0}), f(size_t{1})}};
    else
      return {Native{f(size_t{0}), f(size_t{1}), f(size_t{2}), f(size_t{3})}};
  }
  VESK_SIMD_INLINE static Doubles load(const double* p) noexcept {
    struct [[gnu::packed, gnu::may_alias]] U {
      Native x;
    };
    return {reinterpret_cast<const U*>(p)->x};
  }
  VESK_SIMD_INLINE void store(double* p) const noexcept {
    struct [[gnu::packed, gnu::may_alias]] U {
      Native x;
    };
    reinterpret_cast<U*>(p)->x = v;
  }
  // p aligned to the width.
  VESK_SIMD_INLINE static Doubles load_aligned(const double* p) noexcept { return {*reinterpret_cast<const Native*>(p)}; }
  VESK_SIMD_INLINE void store_aligned(double* p) const noexcept { *reinterpret_cast<Native*>(p) = v; }
  VESK_SIMD_INLINE double lane(size_t l) const noexcept { return v[l]; }

  VESK_SIMD_INLINE friend Doubles operator+(Doubles a, Doubles b) noexcept { return {a.v + b.v}; }
  VESK_SIMD_INLINE friend Doubles operator-(Doubles a, Doubles b) noexcept { return {a.v - b.v}; }
  VESK_SIMD_INLINE friend Doubles operator*(Doubles a, Doubles b) noexcept { return {a.v * b.v}; }
  VESK_SIMD_INLINE friend Doubles operator/(Doubles a, Doubles b) noexcept { return {a.v / b.v}; }
#if VESK_SIMD_HALVES
#define VESK_SIMD_BITWISE(op, two, four, expr) \
  VESK_SIMD_INLINE friend Doubles op(Doubles a, Doubles b) noexcept { return {Native(expr)}; }
#define VESK_SIMD_COMPARE(op, two, pred) \
  VESK_SIMD_INLINE friend Doubles operator op(Doubles a, Doubles b) noexcept { return {Native(a.v op b.v)}; }
#else
#define VESK_SIMD_BITWISE(op, two, four, expr)                                         \
  VESK_SIMD_INLINE friend Doubles op(Doubles a, Doubles b) noexcept {                  \
    if constexpr (N == 2) return {__builtin_ia32_##two(a.v, b.v)};                     \
    else return {__builtin_ia32_##four(a.v, b.v)};                                     \
  }
#define VESK_SIMD_COMPARE(op, two, pred)                                               \
  VESK_SIMD_INLINE friend Doubles operator op(Doubles a, Doubles b) noexcept {         \
    if constexpr (N == 2) return {__builtin_ia32_##two(a.v, b.v)};                     \
    else return {__builtin_ia32_cmppd256(a.v, b.v, pred)};                             \
  }
#endif
  VESK_SIMD_BITWISE(operator&, andpd, andpd256, SD(a.v) & SD(b.v))
  VESK_SIMD_BITWISE(operator|, orpd, orpd256, SD(a.v) | SD(b.v))
  VESK_SIMD_BITWISE(operator^, xorpd, xorpd256, SD(a.v) ^ SD(b.v))
  VESK_SIMD_BITWISE(andnot, andnpd, andnpd256, ~SD(a.v) & SD(b.v))
  VESK_SIMD_COMPARE(==, cmpeqpd, _CMP_EQ_OQ)
  VESK_SIMD_COMPARE(!=, cmpneqpd, _CMP_NEQ_UQ)
  VESK_SIMD_COMPARE(<, cmpltpd, _CMP_LT_OS)
  VESK_SIMD_COMPARE(<=, cmplepd, _CMP_LE_OS)
  VESK_SIMD_COMPARE(>, cmpgtpd, _CMP_GT_OS)
  VESK_SIMD_COMPARE(>=, cmpgepd, _CMP_GE_OS)
#undef VESK_SIMD_BITWISE
#undef VESK_SIMD_COMPARE
  VESK_SIMD_INLINE friend Doubles select(Doubles mask, Doubles a, Doubles b) noexcept {
#if !VESK_SIMD_HALVES
    if constexpr (N == 4) return {__builtin_ia32_blendvpd256(b.v, a.v, mask.v)};
#endif
    return (mask & a) | andnot(mask, b);
  }
  // a where lane l's sign bit is set, else b (see Floats' `blend`).
  VESK_SIMD_INLINE friend Doubles blend(Doubles sign, Doubles a, Doubles b) noexcept {
#if !VESK_SIMD_HALVES
    if constexpr (N == 4) return {__builtin_ia32_blendvpd256(b.v, a.v, sign.v)};
#endif
    return select({Native(SD(sign.v) < SD{})}, a, b);
  }
  VESK_SIMD_INLINE friend int bits(Doubles mask) noexcept {
    if constexpr (N == 2)
      return _mm_movemask_pd(mask.v);
    else
#if VESK_SIMD_HALVES
      return _mm_movemask_pd(detail::lo(mask.v)) | _mm_movemask_pd(detail::hi(mask.v)) << 2;
#else
      return __builtin_ia32_movmskpd256(mask.v);
#endif
  }
  VESK_SIMD_INLINE friend Doubles min(Doubles a, Doubles b) noexcept {
    if constexpr (N == 2)
      return {_mm_min_pd(a.v, b.v)};
    else
#if VESK_SIMD_HALVES
      return {detail::join(_mm_min_pd(detail::lo(a.v), detail::lo(b.v)), _mm_min_pd(detail::hi(a.v), detail::hi(b.v)))};
#else
      return {__builtin_ia32_minpd256(a.v, b.v)};
#endif
  }
  VESK_SIMD_INLINE friend Doubles max(Doubles a, Doubles b) noexcept {
    if constexpr (N == 2)
      return {_mm_max_pd(a.v, b.v)};
    else
#if VESK_SIMD_HALVES
      return {detail::join(_mm_max_pd(detail::lo(a.v), detail::lo(b.v)), _mm_max_pd(detail::hi(a.v), detail::hi(b.v)))};
#else
      return {__builtin_ia32_maxpd256(a.v, b.v)};
#endif
  }
};
VESK_SIMD_LAY_OUT_WIDE(Doubles<4>);

// Leaves eight-lane code: clears the upper halves of the registers before four-lane code runs
// (optimised builds do it on their own at each call and return).
// Nothing at four lanes (leave_wide<N>() in a kernel over the width).
template <size_t N = 8>
VESK_SIMD_INLINE void leave_wide() noexcept {
#if !VESK_SIMD_HALVES
  if constexpr (N == 8) __builtin_ia32_vzeroupper();
#endif
}

// The four-lane halves of eight lanes, and eight lanes from two halves.
#if VESK_SIMD_HALVES
VESK_SIMD_INLINE Floats<4> low_half(Floats<8> x) noexcept { return {detail::lo(x.v)}; }
VESK_SIMD_INLINE Floats<4> high_half(Floats<8> x) noexcept { return {detail::hi(x.v)}; }
VESK_SIMD_INLINE Floats<8> join(Floats<4> low, Floats<4> high) noexcept { return {detail::join(low.v, high.v)}; }
#else
VESK_SIMD_INLINE Floats<4> low_half(Floats<8> x) noexcept { return {__builtin_ia32_ps_ps256(x.v)}; }
VESK_SIMD_INLINE Floats<4> high_half(Floats<8> x) noexcept { return {__builtin_ia32_vextractf128_ps256(x.v, 1)}; }
VESK_SIMD_INLINE Floats<8> join(Floats<4> low, Floats<4> high) noexcept {
  return {__builtin_ia32_vinsertf128_ps256(__builtin_ia32_ps256_ps(low.v), high.v, 1)};
}
#endif

// Conversions and the two halves of a width.

// Integers in, floats out (rounded by the rounding mode past 2^24).
template <size_t N>
VESK_SIMD_INLINE Floats<N> to_floats(Ints<N> x) noexcept {
  if constexpr (N == 4)
    return {_mm_cvtepi32_ps(x.v)};
  else
    return {__builtin_convertvector(typename Ints<N>::SI(x.v), typename Floats<N>::Native)};
}
// Toward zero.
template <size_t N>
VESK_SIMD_INLINE Ints<N> truncate(Floats<N> x) noexcept {
  if constexpr (N == 4)
    return {_mm_cvttps_epi32(x.v)};
  else
#if VESK_SIMD_HALVES
    return {detail::join(_mm_cvttps_epi32(detail::lo(x.v)), _mm_cvttps_epi32(detail::hi(x.v)))};
#else
    return {typename Ints<N>::Native(__builtin_ia32_cvttps2dq256(x.v))};
#endif
}
// By the rounding mode.
template <size_t N>
VESK_SIMD_INLINE Ints<N> round(Floats<N> x) noexcept {
  if constexpr (N == 4)
    return {_mm_cvtps_epi32(x.v)};
  else
#if VESK_SIMD_HALVES
    return {detail::join(_mm_cvtps_epi32(detail::lo(x.v)), _mm_cvtps_epi32(detail::hi(x.v)))};
#else
    return {typename Ints<N>::Native(__builtin_ia32_cvtps2dq256(x.v))};
#endif
}
// The same bits, read as the other type.
template <size_t N>
VESK_SIMD_INLINE Ints<N> as_ints(Floats<N> x) noexcept {
  return {typename Ints<N>::Native(x.v)};
}
template <size_t N>
VESK_SIMD_INLINE Floats<N> as_floats(Ints<N> x) noexcept {
  return {typename Floats<N>::Native(x.v)};
}

// The first (lanes 0 … N/2 − 1) and second half of N floats, widened to doubles (exact).
template <size_t N>
VESK_SIMD_INLINE Doubles<N / 2> low_doubles(Floats<N> x) noexcept {
  if constexpr (N == 4)
    return {_mm_cvtps_pd(x.v)};
  else
    return {__builtin_convertvector(low_half(Floats<8>{x.v}).v, __m256d)};
}
template <size_t N>
VESK_SIMD_INLINE Doubles<N / 2> high_doubles(Floats<N> x) noexcept {
  if constexpr (N == 4)
    return {_mm_cvtps_pd(_mm_movehl_ps(x.v, x.v))};
  else
    return {__builtin_convertvector(high_half(Floats<8>{x.v}).v, __m256d)};
}
// Two halves of doubles rounded to floats (by the rounding mode), low half in the low lanes.
template <size_t M>
VESK_SIMD_INLINE Floats<M * 2> narrow(Doubles<M> low, Doubles<M> high) noexcept {
  if constexpr (M == 2)
    return {_mm_movelh_ps(_mm_cvtpd_ps(low.v), _mm_cvtpd_ps(high.v))};
  else
    return join(Floats<4>{__builtin_convertvector(low.v, __m128)}, Floats<4>{__builtin_convertvector(high.v, __m128)});
}

template <size_t N>
VESK_SIMD_INLINE Doubles<N / 2> as_doubles(Ints<N> x) noexcept {
  return {typename Doubles<N / 2>::Native(x.v)};
}
template <size_t M>
VESK_SIMD_INLINE Ints<M * 2> as_ints(Doubles<M> x) noexcept {
  return {typename Ints<M * 2>::Native(x.v)};
}
// Two doubles as integers in lanes 0 and 1 (lanes 2 and 3 zero): toward zero, by the rounding mode.
VESK_SIMD_INLINE Ints<4> truncate(Doubles<2> x) noexcept { return {_mm_cvttpd_epi32(x.v)}; }
VESK_SIMD_INLINE Ints<4> round(Doubles<2> x) noexcept { return {_mm_cvtpd_epi32(x.v)}; }
// Lanes 0 and 1 as doubles (exact).
VESK_SIMD_INLINE Doubles<2> to_doubles(Ints<4> x) noexcept { return {_mm_cvtepi32_pd(x.v)}; }
// Four doubles toward zero as four integers.
VESK_SIMD_INLINE Ints<4> truncate(Doubles<4> x) noexcept {
#if VESK_SIMD_HALVES
  return {_mm_unpacklo_epi64(_mm_cvttpd_epi32(detail::lo(x.v)), _mm_cvttpd_epi32(detail::hi(x.v)))};
#else
  return {__m128i(__builtin_ia32_cvttpd2dq256(x.v))};
#endif
}
// Four integers, each sign-extended to 64 bits.
VESK_SIMD_INLINE Ints<8> widen64(Ints<4> x) noexcept { return {__m256i(__builtin_convertvector(__v4si(x.v), __v4di))}; }
template <size_t M>
VESK_SIMD_INLINE Floats<M * 2> as_floats(Doubles<M> x) noexcept {
  return {typename Floats<M * 2>::Native(x.v)};
}
// Four floats widened to four doubles (exact).
// (The instruction's builtin with g++: a conversion written as a vector expression is split into
// halves in a function compiled without AVX2 before it is inlined into its AVX2 caller.)
VESK_SIMD_INLINE Doubles<4> widen(Floats<4> x) noexcept {
#if VESK_SIMD_HALVES
  return {__builtin_convertvector(x.v, __m256d)};
#else
  return {__builtin_ia32_cvtps2pd256(x.v)};
#endif
}
// Two doubles rounded to floats in lanes 0 and 1, lanes 2 and 3 zero; four doubles to four floats.
VESK_SIMD_INLINE Floats<4> narrow(Doubles<2> x) noexcept { return {_mm_cvtpd_ps(x.v)}; }
VESK_SIMD_INLINE Floats<4> narrow(Doubles<4> x) noexcept {
#if VESK_SIMD_HALVES
  return {__builtin_convertvector(x.v, __m128)};
#else
  return {__builtin_ia32_cvtpd2ps256(x.v)};
#endif
}
// Lanes 0 and 1 of a, then lanes 0 and 1 of b.
VESK_SIMD_INLINE Floats<4> low_pairs(Floats<4> a, Floats<4> b) noexcept { return {_mm_movelh_ps(a.v, b.v)}; }
// Lanes 2 and 3 of x, in lanes 0 and 1 (and again in 2 and 3).
VESK_SIMD_INLINE Floats<4> high_pair(Floats<4> x) noexcept { return {_mm_movehl_ps(x.v, x.v)}; }

// Runs the kernel f at eight lanes (compiled for AVX2 here), out of line.
template <typename F>
VESK_SIMD_WIDE [[gnu::noinline]] void run_wide(F& f) noexcept {
  f.template operator()<8>();
}
// Runs f.template operator()<N>() with N = 8 where the processor has eight lanes, else 4. f is a
// generic lambda `[&]<size_t N>() VESK_SIMD_LAMBDA { ... }`.
template <typename F>
VESK_SIMD_INLINE void by_width(F&& f) noexcept {
  if (wide())
    run_wide(f);
  else
    f.template operator()<4>();
}

// Short names for code written at one width.
using F4 = Floats<4>;
using F8 = Floats<8>;
using I4 = Ints<4>;
using I8 = Ints<8>;
using D2 = Doubles<2>;
using D4 = Doubles<4>;

}  // namespace vesk::simd

// A generic lambda run by by_width: inlined into the width's own function.
#define VESK_SIMD_LAMBDA __attribute__((always_inline))
