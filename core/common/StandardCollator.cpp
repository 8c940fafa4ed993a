// StandardCollator: ICU collation at secondary strength (letters and accents count, case does
// not) with numeric collation on.
#include "common/StandardCollator.h"

#include <unicode/coll.h>
#include <unicode/locid.h>

namespace tallykeep {
namespace {

std::unique_ptr<icu::Collator> makeCollator(const icu::Locale& locale)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status) || !collator) {
        return nullptr;
    }
    collator->setStrength(icu::Collator::SECONDARY);
    collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    if (U_FAILURE(status)) {
        return nullptr;
    }
    return collator;
}

} // namespace

struct StandardCollator::Collation {
    std::unique_ptr<icu::Collator> collator;
};

StandardCollator::StandardCollator()
    : m_collation(std::make_unique<Collation>())
{
    icu::Locale locale = icu::Locale::getDefault();
    // The C and POSIX locales become en_US_POSIX, whose collation orders by code point and
    // tells case apart: no user's order, so the root collation serves instead.
    if (std::string_view(locale.getName()) == "en_US_POSIX") {
        locale = icu::Locale::getRoot();
    }
    m_collation->collator = makeCollator(locale);
    if (!m_collation->collator) {
        m_collation->collator = makeCollator(icu::Locale::getRoot());
    }
}

StandardCollator::~StandardCollator() = default;

int StandardCollator::compare(std::string_view left, std::string_view right) const
{
    if (const auto& collator = m_collation->collator) {
        UErrorCode status = U_ZERO_ERROR;
        const UCollationResult result = collator->compareUTF8(
            icu::StringPiece(left.data(), static_cast<std::int32_t>(left.size())),
            icu::StringPiece(right.data(), static_cast<std::int32_t>(right.size())), status);
        if (U_SUCCESS(status)) {
            return static_cast<int>(result);
        }
    }
    // Without ICU data the order is at least stable.
    return left.compare(right);
}

} // namespace tallykeep
