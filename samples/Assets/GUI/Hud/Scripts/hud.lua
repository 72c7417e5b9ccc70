-- The HUD's own script, run when the pack opens.

-- Puts the hall's lamp and crate back as they were at the start: the lamp lit, the crate at its place.
function ResetHall()
  object.setVisible(object.getIDByPath('Hall/Room/Lamp'), true)
  object.setPosition(object.getIDByPath('Hall/Room/Crate'), 0, -160)
end
