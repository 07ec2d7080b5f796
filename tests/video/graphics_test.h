// What the graphics layers' tests share.
#pragma once

#include "sim/clock.h"
#include "sim/process.h"
#include "sim/video/graphics.h"
#include "tests/test.h"

#include <kel/graphics_layer.h>
#include <kel/object.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

using Answers = std::vector<BinderPeer::Answer>;

inline constexpr size_t kDaemonMsg = 2124;
inline constexpr size_t kSharedMsg = 332;
inline constexpr uint32_t kGraphicsFlag = 0x20;

inline GraphicsLayer* create(unsigned channel, int (*factory)(const GraphicsLayerDesc*, GraphicsLayer**) = nullptr)
{
    const GraphicsLayerDesc desc{.channel = channel};
    GraphicsLayer* layer = nullptr;
    const int result = factory ? factory(&desc, &layer) : createGraphicsLayer(&desc, &layer);
    return result == 0 ? layer : nullptr;
}

/// The last request, once the peer has heard `count` of them.
inline BinderPeer::Request lastOf(const BinderPeer& peer, size_t count)
{
    EXPECT_TRUE(waitUntil([&] { return peer.requests().size() >= count; }));
    const std::vector<BinderPeer::Request> all = peer.requests();
    return all.empty() ? BinderPeer::Request{} : all.back();
}

/// Writes a pattern into the surface's lines and gives the bytes that the buffer should then hold.
inline Bytes draw(const GraphicsSurface& surface, uint32_t seed)
{
    const Bytes pattern = noise(size_t{surface.pitch} * surface.height, seed);
    memcpy(surface.address, pattern.data(), pattern.size());
    return pattern;
}

inline const uint32_t* registry()
{
    return static_cast<const uint32_t*>(exportedData("g_obj_created_libkel"));
}

/// The lines of this process's memory map that map a file, a node or a shared segment: what a layer maps. Anonymous
/// lines are left out, as the sanitizer's allocator maps its regions as it pleases, and the kernel merges neighbours.
inline int mappingCount()
{
    std::ifstream maps{"/proc/self/maps"};
    int lines = 0;
    for (std::string line; std::getline(maps, line);) {
        // Address, permissions, offset, device, inode, then the path, if any.
        std::istringstream fields{line};
        std::string field;
        for (int skipped = 0; skipped < 5; ++skipped)
            fields >> field;
        std::string path;
        fields >> path;
        if (!path.empty() && path.front() != '[')
            ++lines;
    }
    return lines;
}

/// Runs the cycle of a create and its releases once, to fill what the first one fills, and then 20 times more, which
/// must leave no descriptor, mapping or heap behind.
inline void expectNoLeak(const std::function<void()>& cycle)
{
    cycle();
    settle();
    const int descriptors = openDescriptorCount();
    const int mappings = mappingCount();
    const size_t heap = heapInUse();
    for (int round = 0; round < 20; ++round)
        cycle();
    // Before the counts, whose reading of the process's files may keep a buffer of its own on the heap.
    const size_t after = heapInUse();
    EXPECT_EQ(openDescriptorCount(), descriptors);
    EXPECT_EQ(mappingCount(), mappings);
    EXPECT_EQ(after, heap);
}
