// The product names and other values that a board maker supplies. Each list holds one made-up name that says what the
// list is for: put the real names in its place.
#include "core/product_settings.h"

#include <kel/product.h>

#include <algorithm>

namespace kel::settings {
namespace {

constexpr const char* kClampedAlarmNames[] = {"DEMO-CLAMPED-ALARMS"};

} // namespace

constinit const ProductList kClampedAlarmModels{kClampedAlarmNames};

bool productIs(ProductList names)
{
    return std::ranges::any_of(names, [](const char* name) { return KEL_checkProductType(name) == 0; });
}

bool productBeginsWith(ProductList prefixes)
{
    return std::ranges::any_of(prefixes, [](const char* prefix) { return KEL_isModel(prefix) == 1; });
}

} // namespace kel::settings
