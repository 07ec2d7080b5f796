// How a port's record is shared among its holders. The tty ports and the UARTs count them alike.
#pragma once

#include "base/counted.h"
#include "base/sync.h"

#include <kel/serial_port.h>

#include <osa.h>

#include <cstdint>

namespace kel::serial {

/// A port's record is its handle, an entry of a table that every creator of its number shares, so it has no slots for
/// `Counted`. A fresh create makes it 1 holder, each further create one more; a delete too many clears the record.
inline constexpr CountPolicy kHolderCounts{};

template <class Record>
References<kHolderCounts> holdersOf(Record& record)
{
    return References<kHolderCounts>{record.refCount};
}

/// Hands out a port's record, or shares it. A port that was created but not opened keeps its holders and its lock,
/// and takes the description's duplex.
/// @return 0; -1 when the port is open already, with `out` holding it and the port one holder more.
template <class Record>
int addHolder(Record& record, Record*& out, const ComCreateDesc& desc)
{
    out = &record;
    if (record.fd > 0) {
        holdersOf(record).share();
        return OSA_EFAIL;
    }
    holdersOf(record).take([&] {
        record.clear();
        record.id = record.port = desc.id;
        return 0;
    });
    record.halfDuplex = desc.halfDuplex;
    record.rs485Ctl = desc.rs485Ctl;
    return 0;
}

enum class Released { Done, LeftOpen };

/// Drops one holder; the last one frees the record, unless it left the port open.
template <class Record>
Released dropHolder(Record& record)
{
    switch (holdersOf(record).drop()) {
    case Dropped::TooMany:
        record.clear();
        return Released::Done;
    case Dropped::Held:
        return Released::Done;
    case Dropped::Last:
        break;
    }
    const Lock lock{record.mutex};
    if (record.fd > 0)
        return Released::LeftOpen;
    record.clear();
    record.id = static_cast<uint32_t>(-1);
    return Released::Done;
}

} // namespace kel::serial
