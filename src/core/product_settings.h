// What differs by product name. The values stand in product_settings.cpp.
#pragma once

#include <span>

namespace kel::settings {

using ProductList = std::span<const char* const>;

/// True when the product has exactly one of these names.
bool productIs(ProductList names);
/// True when the product's name begins with one of these.
bool productBeginsWith(ProductList prefixes);

/// Products whose face board's alarm counts are the smaller of its own and the peripheral description's.
extern const ProductList kClampedAlarmModels;

} // namespace kel::settings
