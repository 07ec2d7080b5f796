// Which back-end finds the size of the reserved memory, and which takes it, on each SoC type and product category.
// A platform's row is found once and both the size query and exMalloc read it.
#pragma once

#include <cstdint>
#include <iterator>

namespace kel::memory {

/// How the size query finds the size.
enum class Size : uint8_t {
    Unsupported, ///< Says that the platform does not support exMalloc, and gives 0.
    Nothing,     ///< 0, without a word.
    Fixed,       ///< The row's fixed size.
    Iav,         ///< The IAV driver's maximum size, at most 32 MiB.
    Hi3559AV100FreeMMZ,
    Hi3519AV100,
    MMZ,
    Hi3519V101,
    BufHi3559AV100,
    BufHi3519V101,
    BufHi3516DV300,
    Hi351xV2,
    QX7200,
    Partition,  ///< The DM814x's partition record.
    VideoInput, ///< The traffic camera's video input.
};

/// How exMalloc takes the memory.
enum class Take : uint8_t {
    Unsupported, ///< Says that the platform does not support exMalloc, and gives null.
    Nothing,     ///< Null, without a word.
    A5s,
    Hi351x,
    Hi351xV2,
    QX7200,
    DM814xIPC,
    DM814xSD,
    VideoInput, ///< The traffic camera's video input.
    Corvx,
    Apq8053,
};

enum Flag : uint8_t {
    /// The size query stops the media pipeline and maps the memory; exMalloc hands out that mapping, whatever the
    /// length asked.
    kReserves = 1,
    /// exMalloc stops the video daemon once it has mapped the MMZ area.
    kStopsAfter = 2,
    /// The size query first sends process 1 the first real-time signal.
    kSignalsInit = 4,
};

/// A set of product categories: bits 1 to 4 for the traffic camera, IP camera, speed dome and door-station family,
/// bit 0 for any other value.
struct Categories {
    uint8_t bits;

    constexpr bool has(int category) const { return bits & (category >= 1 && category <= 4 ? 1U << category : 1U); }
};

void categoryOutsideOneToFour(); // Not constexpr: a row that names such a category does not compile.

consteval Categories only(auto... categories)
{
    if (((categories < 1 || categories > 4) || ...))
        categoryOutsideOneToFour();
    return {uint8_t(((1U << categories) | ... | 0U))};
}

/// Every category but these, the values outside 1 to 4 too.
consteval Categories except(auto... categories)
{
    return {uint8_t(0x1f & ~only(categories...).bits)};
}

constexpr Categories kAny = except();

/// The SoC types of a row; 0 fills the unused places and names none.
struct SocTypes {
    uint8_t list[8];

    constexpr bool has(int dsp) const
    {
        for (const uint8_t type : list) {
            if (type != 0 && type == dsp)
                return true;
        }
        return false;
    }
};

struct SizeFrom {
    constexpr SizeFrom(Size from, uint32_t bytes = 0) : source{from}, fixed{bytes} {}

    Size source;
    uint32_t fixed; ///< Of `Size::Fixed`.
};

constexpr SizeFrom fixed(uint32_t bytes)
{
    return {Size::Fixed, bytes};
}

struct PlatformRow {
    SocTypes types;
    Categories categories;
    SizeFrom size;
    Take take;
    uint8_t flags = 0;
};

constexpr uint32_t k4MiB = 0x400000;
constexpr uint32_t k16MiB = 0x1000000;
constexpr uint32_t k20MiB = 0x1400000;
constexpr uint32_t k200MiB = 0xC800000;

// clang-format off
/// In the order of the size query's checks. No two rows share a platform, so the order decides nothing.
constexpr PlatformRow kPlatformRows[] = {
    // SoC types                        categories          size query                 exMalloc           flags
    {{10, 11, 22, 24, 25, 32, 33, 37},  kAny,               Size::Iav,                 Take::A5s},
    {{45},                              only(1),            Size::Hi3559AV100FreeMMZ,  Take::Hi351x,      kReserves},
    {{52},                              only(1, 2, 3, 4),   Size::Hi3519AV100,         Take::Hi351x,      kReserves},
    {{14, 17, 19},                      kAny,               Size::MMZ,                 Take::Hi351x},
    {{23, 26, 40, 56},                  kAny,               Size::MMZ,                 Take::Hi351x,      kStopsAfter},
    {{31},                              only(1),            Size::MMZ,                 Take::Hi351x,      kStopsAfter},
    {{45},                              except(1, 2, 3),    Size::MMZ,                 Take::Hi351x,      kStopsAfter},
    {{52},                              except(1, 2, 3, 4), Size::MMZ,                 Take::Hi351x,      kStopsAfter},
    {{53},                              kAny,               Size::MMZ,                 Take::Hi351x,      kStopsAfter | kSignalsInit},
    {{54},                              except(3),          Size::MMZ,                 Take::Hi351x,      kStopsAfter | kSignalsInit},
    {{35},                              only(1),            Size::Hi3519V101,          Take::Hi351x,      kReserves},
    {{45},                              only(2, 3),         Size::BufHi3559AV100,      Take::Hi351x,      kReserves},
    {{35},                              only(2, 3),         Size::BufHi3519V101,       Take::Hi351x,      kReserves},
    {{50},                              only(2),            Size::BufHi3519V101,       Take::Hi351x,      kReserves},
    {{31},                              only(3),            Size::BufHi3519V101,       Take::Hi351x,      kReserves},
    {{54},                              only(3),            Size::BufHi3516DV300,      Take::Hi351x,      kReserves | kSignalsInit},
    {{35},                              except(1, 2, 3),    Size::Unsupported,         Take::Hi351x,      kStopsAfter},
    {{31},                              except(1, 3),       Size::Unsupported,         Take::Hi351x},
    {{50},                              except(2),          Size::Unsupported,         Take::Hi351x},
    {{29, 30},                          kAny,               Size::Hi351xV2,            Take::Hi351xV2},
    {{28},                              kAny,               Size::Nothing,             Take::Nothing},
    {{44, 58},                          kAny,               Size::QX7200,              Take::QX7200},
    {{9},                               only(2),            Size::Partition,           Take::DM814xIPC},
    {{9},                               only(3),            Size::Partition,           Take::DM814xSD},
    {{9},                               only(1),            Size::VideoInput,          Take::VideoInput},
    {{43, 48},                          only(2, 3, 4),      fixed(k16MiB),             Take::Corvx},
    {{43, 48},                          except(2, 3, 4),    Size::Unsupported,         Take::Corvx},
    {{65, 73, 75, 78},                  only(2, 3, 4),      fixed(k16MiB),             Take::Unsupported},
    {{57, 59, 60, 61, 77},              only(1, 2, 4),      fixed(k20MiB),             Take::Unsupported},
    {{69, 70},                          only(4),            fixed(k4MiB),              Take::Unsupported},
    {{42},                              only(2),            fixed(k200MiB),            Take::Apq8053},
    {{42},                              except(2),          Size::Unsupported,         Take::Apq8053},
};
// clang-format on

/// Any platform that no row names.
constexpr PlatformRow kUnsupported{{}, {}, Size::Unsupported, Take::Unsupported};

constexpr const PlatformRow& rowOf(int dsp, int category)
{
    for (const PlatformRow& row : kPlatformRows) {
        if (row.types.has(dsp) && row.categories.has(category))
            return row;
    }
    return kUnsupported;
}

constexpr bool rowsAreApart()
{
    for (const PlatformRow& row : kPlatformRows) {
        for (const PlatformRow* later = &row + 1; later != std::end(kPlatformRows); ++later) {
            if (!(row.categories.bits & later->categories.bits))
                continue;
            for (const uint8_t type : row.types.list) {
                if (later->types.has(type))
                    return false;
            }
        }
    }
    return true;
}
static_assert(rowsAreApart(), "a platform must not depend on the order of the rows");

} // namespace kel::memory
