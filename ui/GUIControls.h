#pragma once

// Makes the object factory create the GUI control classes by type code and element name: CONTROL (10),
// IMAGE (11), BUTTON (13), CHECKBOX (14), LABEL (15), WINDOW (17) and DESKTOP (23). Each further control
// class is added here. Called once before any GUI pack loads (the application, and the test programs);
// calling it again changes nothing.
void RegisterGUIControlClasses();
