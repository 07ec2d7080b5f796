// The part of the board's identity that stands in the boot environment.
#include "base/text.h"

#include <kel/boot_env.h>
#include <kel/product.h>

#include <osa.h>

#include <array>
#include <cstdlib>
#include <optional>

using namespace kel;

namespace {

using ExtendedId = std::array<uint8_t, 16>;

constexpr unsigned kFunctionStatusByte = 7;
constexpr size_t kParameterSize = 128;

/// Written only during start-up.
constinit std::optional<ExtendedId> extendedId;

} // namespace

int KEL_hwidExInit()
{
    char text[kParameterSize]{};
    if (getBootParameter("hwidEx", text, sizeof text) != 0)
        return 0;

    ExtendedId& id = extendedId.emplace();
    std::string_view rest = textIn(text);
    for (uint8_t& byte : id) {
        const std::string_view field = nextToken(rest, ":");
        if (field.empty())
            return 0;
        byte = static_cast<uint8_t>(strtoul(field.data(), nullptr, 16));
    }
    if (!nextToken(rest, ":").empty())
        KEL_WARN("hwidEx num > %d\n", id.size());
    return 0;
}

int KEL_getHwidExInfo(unsigned infoId, uint8_t* pCmdVal)
{
    if (!pCmdVal)
        return KEL_FAIL("para:pCmdVal is NULL\n");
    if (infoId >= std::tuple_size_v<ExtendedId>)
        return KEL_FAIL("infoId  too large!\n");
    if (!extendedId)
        return OSA_EFAIL;
    *pCmdVal = (*extendedId)[infoId];
    return 0;
}

int KEL_getFuncStatus(uint32_t* pFuncParam)
{
    if (!pFuncParam)
        return KEL_FAIL("pFuncParam is null!\n");
    if (!extendedId)
        return OSA_EFAIL;
    *pFuncParam = (*extendedId)[kFunctionStatusByte];
    return 0;
}

int KEL_hwidProbe()
{
    char text[kParameterSize];
    const int status = getBootParameter("HWID", text, sizeof text);
    if (status != 0)
        KEL_ERROR("Get armboot para HWID error\n");
    return status;
}
