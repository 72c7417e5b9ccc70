-- The hall's own script, run when the location pack starts.

-- Counts the clicks on the hall's objects (the application's on_load set clicks to 0).
function Count()
  clicks = clicks + 1
end
