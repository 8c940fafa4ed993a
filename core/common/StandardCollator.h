// StandardCollator: the order a file browser gives names: case-insensitive, runs of digits
// compared by numeric value, following the current locale (ICU's default). One instance serves
// one sort; it is not safe to share between threads.
#pragma once

#include <memory>
#include <string_view>

namespace tallykeep {

class StandardCollator {
public:
    StandardCollator();
    ~StandardCollator();
    StandardCollator(const StandardCollator&) = delete;
    StandardCollator& operator=(const StandardCollator&) = delete;

    // Negative, zero or positive, like a three-way comparison of UTF-8 texts.
    int compare(std::string_view left, std::string_view right) const;

private:
    struct Collation;
    std::unique_ptr<Collation> m_collation;
};

} // namespace tallykeep
