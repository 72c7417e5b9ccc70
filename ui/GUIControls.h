#pragma once

// Makes the object factory create the GUI control classes by type code and element name: CONTROL (10),
// IMAGE (11), BUTTON (13), CHECKBOX (14), LABEL (15), INPUT (16), WINDOW (17), SCROLLBAR (18), PROGRESSBAR
// (19), LISTBOX (20), SCROLLABLEWINDOW (21), LAYOUTWINDOW (22) and DESKTOP (23): every class but the text
// control, which is only a base. Called once before any GUI pack loads (the application, and the test
// programs); calling it again changes nothing.
void RegisterGUIControlClasses();
