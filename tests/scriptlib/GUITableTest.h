#pragma once

#include "scene/GameObject.h"
#include "tests/level/ScriptTableTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

// The fixture of the GUI script tables: the location "Room" (layer "L") and the GUI pack "Panel" with a
// clear desktop at the world's origin, so positions in it are world points. Each named object is a global
// holding its ID: the room's key, blocks a..f and sign (a label), the panel's root (panel) and its controls
// below; none names nothing.
class CGUITableTest : public CScriptTableTest
{
protected:
    void SetUp() override
    {
        OpenRoom("<SPRITE name=\"key\" position=\"100;100\" size=\"50;20\"/>"
                 "<OBJECT name=\"a\"/><OBJECT name=\"b\"/><OBJECT name=\"c\"/><OBJECT name=\"d\"/>"
                 "<OBJECT name=\"e\"/><OBJECT name=\"f\"/>"
                 "<LABEL name=\"sign\" size=\"100;20\" text=\"Sign\"/>",
                 {"key", "a", "b", "c", "d", "e", "f", "sign"});
        mWorld.WriteGUI("Panel", "<GUI><DESKTOP name=\"Panel\" default_color=\"0;0;0;0\">" +
                                     std::string(kPanel) + "</DESKTOP></GUI>");
        ASSERT_TRUE(mWorld.mGUIMan->OpenGUI("Panel")) << mWorld.LastMessage();
        for (const char* path : kPanelPaths)
        {
            const std::string full = std::string("Panel/") + path;
            const int32_t id = mWorld.GUIId(full);
            ASSERT_NE(-1, id) << full;
            const std::string name = full.substr(full.rfind('/') + 1);
            ASSERT_TRUE(mWorld.Run(name + " = " + std::to_string(id)));
        }
        // none names no object of either registry.
        ASSERT_TRUE(mWorld.Run("panel = " + std::to_string(mWorld.GUIId("Panel")) + " none = 99999"));
        mWorld.mMessages.Clear();
    }

    // The values of each expression (all of a call's results), joined by ",": in a Lua list of calls only
    // the last one gives more than one value.
    std::string Values(const std::vector<std::string>& iExpressions)
    {
        std::string joined;
        for (const std::string& expression : iExpressions)
            joined += (joined.empty() ? "" : ",") + Value(expression);
        return joined;
    }

    // The GUI object at the path below the panel.
    CGameObject* Panel(const std::string& iPath) { return mWorld.FindGUI("Panel/" + iPath); }

    // Calls each entry with each count it accepts (its first argument iId, the others -1), which must not
    // be refused for its count, and with one argument fewer than the least and one more than the most
    // (and with every count between two accepted ones), which must fail with "<table>.<entry>: Invalid
    // number of arguments".
    void ExpectAcceptedCounts(const std::string& iTable,
                              const std::vector<std::pair<std::string, std::vector<int>>>& iEntries,
                              const std::string& iId)
    {
        for (const auto& entry : iEntries)
        {
            const std::vector<int>& accepted = entry.second;
            for (int count = std::max(accepted.front() - 1, 0); count <= accepted.back() + 1; ++count)
            {
                std::string call = iTable + "." + entry.first;
                for (int i = 0; i < count; ++i)
                    call += i == 0 ? ", " + iId : ", -1";
                SCOPED_TRACE(call);
                const bool ok = std::find(accepted.begin(), accepted.end(), count) != accepted.end();
                const std::string refused = iTable + "." + entry.first + ": Invalid number of arguments";
                if (ok)
                    EXPECT_NE(refused, Try(call));
                else
                    EXPECT_EQ(refused, Try(call));
            }
        }
    }

    // The panel's objects. The frame is turned and holds child, which is turned and holds grand; low and
    // top share a place, top drawn over low (whose clicks come through); doomed deletes itself when
    // pressed; the line has the vertices (0, 0) and (10, 0) in a colour of alpha 100; holder is a sprite
    // holding the particle system ps; inv is a layout window 300 x 200 at (0, 200) of two items a row
    // (cells 100, gaps 10, margin 10) whose item clicks call ItemClicked with the clicked clone's name.
    static constexpr const char* kPanel =
        "<BUTTON name=\"btn\" position=\"300;300\" size=\"100;40\" text=\"Go\"/>"
        "<CHECKBOX name=\"check\" position=\"300;200\" size=\"20;20\"/>"
        "<LABEL name=\"label\" position=\"600;300\" size=\"200;30\" text=\"Hello\" aligment=\"1024\"/>"
        "<LABEL name=\"flat\" position=\"600;250\" size=\"200;30\" aligment=\"0\"/>"
        "<INPUT name=\"name\" position=\"600;200\" size=\"200;30\"/>"
        "<IMAGE name=\"image\" position=\"600;100\" size=\"50;50\"/>"
        "<WINDOW name=\"frame\" position=\"100;600\" size=\"200;100\" angle=\"0.5\">"
        "<CONTROL name=\"child\" position=\"20;10\" size=\"50;50\" angle=\"0.3\">"
        "<CONTROL name=\"grand\" position=\"5;5\" size=\"10;10\" angle=\"0.2\"/></CONTROL></WINDOW>"
        "<POLYLINE name=\"line\" position=\"50;50\" color=\"100;10;20;30\">"
        "<INTERNAL><VERTEX position=\"0;0\"/><VERTEX position=\"10;0\"/></INTERNAL></POLYLINE>"
        "<SPRITE name=\"holder\" position=\"800;600\" size=\"40;40\"><PARTICLE_SYSTEM name=\"ps\"/></SPRITE>"
        "<BEZIER_SPLINE_OBJECT name=\"path\"><INTERNAL><BEZIER_SPLINE><P pos=\"0;0\"/><P pos=\"10;0\"/>"
        "</BEZIER_SPLINE></INTERNAL></BEZIER_SPLINE_OBJECT>"
        "<CONTROL name=\"low\" position=\"300;500\" size=\"60;60\" click_always=\"1\"/>"
        "<CONTROL name=\"top\" position=\"300;500\" size=\"40;40\"/>"
        "<CONTROL name=\"doomed\" position=\"800;100\" size=\"40;40\" "
        "on_mouse_down=\"gui.delete({0}) downs = (downs or 0) + 1\"/>"
        "<SCROLLABLEWINDOW name=\"scroller\" position=\"800;300\" size=\"200;100\" content_size=\"100;50\" "
        "scroll_width=\"10\" scroll_btn_size=\"10\"><INTERNAL/></SCROLLABLEWINDOW>"
        "<LAYOUTWINDOW name=\"inv\" position=\"0;200\" size=\"300;200\" scroll_width=\"10\" "
        "scroll_btn_size=\"10\" row_size=\"2\" item_size=\"100;100\" item_offset=\"10;10\" "
        "content_offset=\"10;10\" on_item_click=\"ItemClicked({0})\"><INTERNAL/></LAYOUTWINDOW>";
    static constexpr const char* kPanelPaths[] = {
        "btn",  "check",  "label",     "flat", "name", "image", "frame",  "frame/child", "frame/child/grand",
        "line", "holder", "holder/ps", "path", "low",  "top",   "doomed", "scroller",    "inv"};
};
