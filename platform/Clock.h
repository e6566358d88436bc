#pragma once

namespace vx {

struct LocalDateTime {
    int year = 0, month = 0, day = 0;       // month 1..12, day 1..31
    int hour = 0, minute = 0, second = 0;   // 0..23, 0..59, 0..59
};

// Local date and time; tests give their own.
class Clock {
public:
    virtual ~Clock() = default;
    virtual LocalDateTime Now() const = 0;
};

class SystemClock final : public Clock {
public:
    LocalDateTime Now() const override;
};

} // namespace vx
