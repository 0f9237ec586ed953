#pragma once

// What a message box shows and what the user answered.
//
// ReplaceKeepGoBack asks what to do with a card that was changed outside its window: replace
// it, keep both texts, or go back to the window.
enum class MsgButtons { Ok, YesNo, ReplaceKeepGoBack };
enum class MsgIcon { None, Critical, Question, Exclamation, Information };
// Which button Enter presses.
enum class MsgDefault { First, Second };

struct MsgStyle
{
    MsgButtons buttons = MsgButtons::Ok;
    MsgIcon icon = MsgIcon::None;
    MsgDefault defaultButton = MsgDefault::First;
};

// None: the box ended without any button: a signal, the end of the session, a parent that went
// away. Callers must take it as the answer that changes nothing and loses nothing.
enum class MsgResult { None, Ok, Yes, No, Replace, KeepBoth, GoBack };
