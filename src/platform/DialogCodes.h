#pragma once

// What a message box shows and what the user answered.
enum class MsgButtons { Ok, YesNo };
enum class MsgIcon { None, Critical, Question, Exclamation };
// Which button Enter presses.
enum class MsgDefault { First, Second };

struct MsgStyle
{
    MsgButtons buttons = MsgButtons::Ok;
    MsgIcon icon = MsgIcon::None;
    MsgDefault defaultButton = MsgDefault::First;
};

enum class MsgResult { Ok, Yes, No };
