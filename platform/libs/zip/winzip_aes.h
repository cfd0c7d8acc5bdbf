// Members encrypted the WinZip AES way (method 99), as 7-Zip and WinZip write them. libzip 1.7
// decrypts them but then checks the CRC field, which version 2 of the format leaves at 0 (the
// authentication code stands in for it): every such member over 19 bytes fails as a CRC error
// with the right password. This reader decrypts with OpenSSL and checks what the format says:
// the password verifier, the authentication code, and the CRC where version 1 stores one.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/libs/zip/central_directory.h"

namespace ov::zip::detail {

enum class AesResult { Ok, BadPassword, Damaged, NotSupported, ReadError, Stopped };

// Hands the plain data of `entry` (a member of the archive at `path`) to `out` in pieces; `out`
// returns false to stop (AesResult::Stopped). Data under the encryption may be stored or deflated;
// any other method is NotSupported, as is a key length the record does not name. The data reach
// `out` before the authentication code is checked at the end: a caller keeps them until Ok.
AesResult readAesMember(const std::string& path, const CentralEntry& entry, const std::string& password,
                        const std::function<bool(const char*, size_t)>& out);

}  // namespace ov::zip::detail
