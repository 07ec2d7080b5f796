#pragma once

#include <kel/power.h>

#include <memory>

namespace kel {

inline constexpr char kPowerNode[] = "/dev/kemPoweron";

/// An owned power-control handle.
class PowerControl {
public:
    [[nodiscard]] bool open();

    explicit operator bool() const { return handle_ != nullptr; }
    /// The result of KEL_powerOnCtrl().
    int set(PowerOnModuleType line, uint32_t value) const;

private:
    struct Delete {
        void operator()(PowerOn* handle) const { KEL_powerOnDelete(handle); }
    };
    std::unique_ptr<PowerOn, Delete> handle_;
};

} // namespace kel
