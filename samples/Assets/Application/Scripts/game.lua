-- Helpers every location of the sample can call from its handler texts.

-- Moves a scene object by (dx, dy) in its parent's units (y points up).
function Nudge(id, dx, dy)
  local x, y = object.getPosition(id)
  object.setPosition(id, x + dx, y + dy)
end
