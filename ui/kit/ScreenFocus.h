// ScreenFocus: the keyboard focus rule of the screens, kept here once for all of them, as
// ScreenActions keeps the rule of their actions. A step that reveals something (a form, a
// section, a result) gives the focus to its first control; whatever is shown is brought into
// view; and whenever the focus moves inside a scrolling form, by any key or program step, the
// form scrolls the focused control into view (Form keeps that part). The focus never stays
// nowhere or on a container: NavigationStack places it on the top screen's first control when it
// would. A text the user clicks to select in holds it as well: it is where the user put it.
// Screens only say what they reveal.
#pragma once

class QWidget;

namespace tallykeep::ScreenFocus {

// A control that takes keys: shown, enabled, reached by Tab, and no container (a form, a page,
// the stack) holding the focus for want of a control.
bool takesKeys(const QWidget* widget);

// Where the focus may stay: a control that takes keys, or a shown text the user selects in with
// the mouse (a click gives it the focus, so that the copy key reaches its selection, and its
// selection lasts only while it has it). Tab passes such a text by; a click on it is no reason
// to move the focus anywhere else.
bool holdsFocus(const QWidget* widget);

// The first field (an editable line or text) within, else the first control, in the order they
// stand once the pending layouts ran; the widget itself when it is a control. Null when it holds
// none.
QWidget* firstControl(const QWidget* within);

// A step revealed the widget: its first control takes the focus, and the widget is brought into
// view together with it. A widget without a control is only brought into view, the focus left
// where it is.
void reveal(QWidget* shown);

// Brings the widget into view in the form that holds it, together with the focused control when
// both fit, once the form laid out what was just shown. Nothing for a widget in no form.
void bringIntoView(QWidget* shown);

} // namespace tallykeep::ScreenFocus
