// The failure family's base: the message and the address of the code that raised it.
#include "platform/SysUtils.h"

#include <utility>

// Not inline: the return address is then the code that raised the failure.
__attribute__((noinline)) Exception::Exception(std::string message)
    : FMessage(std::move(message)), FExceptAddr(__builtin_return_address(0))
{
}
