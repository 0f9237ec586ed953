#pragma once

// Message box styles and answers, summed as the platform's message box takes them.
namespace MsgStyle {
inline constexpr int OkOnly = 0;
inline constexpr int YesNo = 4;
inline constexpr int Critical = 16;
inline constexpr int Question = 32;
inline constexpr int Exclamation = 48;
// The second button, not the first, is the default one.
inline constexpr int DefaultButton2 = 256;
} // namespace MsgStyle

namespace MsgResult {
inline constexpr int Ok = 1;
inline constexpr int Yes = 6;
inline constexpr int No = 7;
} // namespace MsgResult
