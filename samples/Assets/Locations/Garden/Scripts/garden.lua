-- The garden's own script, run when the location pack starts.

-- The garden becomes the current location: its sign takes the text style "heading" (Text/TextStyles.xml).
function GardenEntered()
  text.applyStyle(object.getIDByPath('Garden/Lawn/Sign'), 'heading')
  if ShowPlace then
    ShowPlace('Garden')
  end
end

-- The gate: the garden slides down out of the view while the cellar comes in from above, in a second and a
-- half; the cellar then takes the mouse (and darkens again, CellarEntered).
function GoBack()
  level.moveObjectTransition(object.getIDByPath('Garden'), object.getIDByPath('Cellar'), 1.5,
                             512, 384, 512, -384, 512, 1152, 512, 384)
  location.setCurrent(location.getIDByName('Cellar'))
end
