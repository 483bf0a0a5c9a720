#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace tessal::core {

// The report service's site: one https host, with its www form. The default
// Tessal AI address, the page-origin test, the update channel and every text
// that names the site take it from here.
inline constexpr char16_t SITE_HOST[] = u"tessal.ai";
inline constexpr char16_t SITE_WWW_HOST[] = u"www.tessal.ai";
inline constexpr char16_t SITE_URL[] = u"https://tessal.ai";

namespace site_detail {
template <std::size_t N, std::size_t M>
constexpr std::array<char16_t, N + M - 1> join(const char16_t (&a)[N], const char16_t (&b)[M]) {
    std::array<char16_t, N + M - 1> out{};
    for (std::size_t i = 0; i + 1 < N; ++i) {
        out[i] = a[i];
    }
    for (std::size_t i = 0; i < M; ++i) {
        out[N - 1 + i] = b[i];
    }
    return out;
}
inline constexpr auto tessal_ai_url = join(SITE_URL, u"/tessal-ai");
}  // namespace site_detail

// The Tessal AI page: the shipped [Tessal] Url.
inline constexpr std::u16string_view TESSAL_AI_URL(site_detail::tessal_ai_url.data(),
                                                   site_detail::tessal_ai_url.size() - 1);

}  // namespace tessal::core
