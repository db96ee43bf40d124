// Colour constants and the resolution of system colours.
//
// A TColor is laid out as 0x00BBGGRR. A value with the top bit set names a system colour: its low
// byte is the index of that colour (clBtnFace is index 15). ColorToRGB turns such a value into the
// plain RGB value the colour stands for here; every other value passes unchanged:
//
//     ColorToRGB(clBtnFace) == 0x00F0F0F0
//     ColorToRGB(clRed) == clRed
//
// This system has no desktop theme to ask, so the system colours come from one fixed table of the
// usual light-theme values. An index past the table resolves to black; a resolved value never has
// the top bit set.
#pragma once

#include <cstdint>

#include "core/type_info.h"

namespace kcolor_detail {
constexpr TColor Sys(uint32_t index) {
    return TColor(static_cast<int32_t>(0xFF000000u | index));
}
}  // namespace kcolor_detail

// Plain colours.
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clMaroon = 0x000080;
inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clOlive = 0x008080;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clPurple = 0x800080;
inline constexpr TColor clTeal = 0x808000;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clLime = 0x00FF00;
inline constexpr TColor clYellow = 0x00FFFF;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clFuchsia = 0xFF00FF;
inline constexpr TColor clAqua = 0xFFFF00;
inline constexpr TColor clWhite = 0xFFFFFF;
// Markers, not colours; they pass ColorToRGB unchanged.
inline constexpr TColor clNone = 0x1FFFFFFF;
inline constexpr TColor clDefault = 0x20000000;

// System colours, by index.
inline constexpr TColor clSystemColor = kcolor_detail::Sys(0);
inline constexpr TColor clScrollBar = kcolor_detail::Sys(0);
inline constexpr TColor clBackground = kcolor_detail::Sys(1);
inline constexpr TColor clActiveCaption = kcolor_detail::Sys(2);
inline constexpr TColor clInactiveCaption = kcolor_detail::Sys(3);
inline constexpr TColor clMenu = kcolor_detail::Sys(4);
inline constexpr TColor clWindow = kcolor_detail::Sys(5);
inline constexpr TColor clWindowFrame = kcolor_detail::Sys(6);
inline constexpr TColor clMenuText = kcolor_detail::Sys(7);
inline constexpr TColor clWindowText = kcolor_detail::Sys(8);
inline constexpr TColor clCaptionText = kcolor_detail::Sys(9);
inline constexpr TColor clActiveBorder = kcolor_detail::Sys(10);
inline constexpr TColor clInactiveBorder = kcolor_detail::Sys(11);
inline constexpr TColor clAppWorkSpace = kcolor_detail::Sys(12);
inline constexpr TColor clHighlight = kcolor_detail::Sys(13);
inline constexpr TColor clHighlightText = kcolor_detail::Sys(14);
inline constexpr TColor clBtnFace = kcolor_detail::Sys(15);
inline constexpr TColor clBtnShadow = kcolor_detail::Sys(16);
inline constexpr TColor clGrayText = kcolor_detail::Sys(17);
inline constexpr TColor clBtnText = kcolor_detail::Sys(18);
inline constexpr TColor clInactiveCaptionText = kcolor_detail::Sys(19);
inline constexpr TColor clBtnHighlight = kcolor_detail::Sys(20);
inline constexpr TColor cl3DDkShadow = kcolor_detail::Sys(21);
inline constexpr TColor cl3DLight = kcolor_detail::Sys(22);
inline constexpr TColor clInfoText = kcolor_detail::Sys(23);
inline constexpr TColor clInfoBk = kcolor_detail::Sys(24);
inline constexpr TColor clHotLight = kcolor_detail::Sys(26);
inline constexpr TColor clGradientActiveCaption = kcolor_detail::Sys(27);
inline constexpr TColor clGradientInactiveCaption = kcolor_detail::Sys(28);
inline constexpr TColor clMenuHighlight = kcolor_detail::Sys(29);
inline constexpr TColor clMenuBar = kcolor_detail::Sys(30);

// True when `color` names a system colour (its top bit is set).
constexpr bool IsSystemColor(TColor color) {
    return color.Value < 0;
}

// The RGB value (0x00BBGGRR) of a system colour; other values unchanged. Never throws.
TColor ColorToRGB(TColor color);
