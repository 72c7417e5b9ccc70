-- The API fuzz that api_fuzz.sh runs in the sample game: every entry of the engine's script tables, found
-- at run time in this Lua state, called with argument lists drawn from a fixed seed, one batch a frame
-- (FuzzStep, from the application's on_update). A call may raise a Lua error; anything else it does to the
-- program is a fault. Each call is written to the log before it runs, and its outcome after it, so that
-- the last call of the log names one the program did not survive.
--
-- The test puts FuzzSettings before this file: log (the log's path), seed (1 to 2147483646), calls (how
-- many drawn calls), perFrame (drawn calls a frame), skip (",entry,entry," also left out: a known fault
-- need not end every try of other seeds).

-- Entries never called, and why.
local kSkipped = {
  ['system.exit'] = 'ends the program',
  ['game.loadState'] = 'replaces the globals of this state, the fuzz\'s own among them, with a saved game\'s',
}
-- Entries called only in the last tenth of the drawn calls: they take away the level, its locations or the
-- GUI packs that the other calls work on (and level.load brings a whole level back, seconds in the
-- sanitizer build), so early on they would leave most calls nothing to work on. Then they give the calls
-- after them the IDs of objects that are gone.
local kLast = {
  ['location.load'] = true,
  ['location.unload'] = true,
  ['level.load'] = true,
  ['level.unload'] = true,
  ['guiPack.unload'] = true,
}
-- Lua's own libraries; every other table that package.loaded lists was registered by the script manager.
local kLuaLibraries = {
  _G = true, package = true, coroutine = true, string = true, table = true, math = true, io = true,
  os = true, debug = true,
}
local kMaxArguments = 6

local settings = FuzzSettings
local log = assert(io.open(settings.log, 'w'))
local function Write(iLine)
  log:write(iLine, '\n')
  log:flush()
end

-- Park and Miller's generator: the same draws on every machine.
local state = settings.seed
local function Below(iCount)
  state = (state * 16807) % 2147483647
  return state % iCount
end
local function Pick(iList)
  return iList[Below(#iList) + 1]
end

-- ---- The entries, in tables

-- Each table: name, entries (those drawn at any time), last (those of kLast), good (the IDs its entries
-- find an object of their kind for). Each entry: name, call, table, counts (the argument counts it takes).
local tables = {}
local entryCount = 0
local function FindEntries()
  local names = {}
  for name, value in pairs(package.loaded) do
    if not kLuaLibraries[name] and type(value) == 'table' then
      table.insert(names, name)
    end
  end
  table.sort(names)
  for _, tableName in ipairs(names) do
    local group = { name = tableName, entries = {}, last = {}, good = {} }
    table.insert(tables, group)
    local functionNames = {}
    for name, value in pairs(package.loaded[tableName]) do
      if type(value) == 'function' then
        table.insert(functionNames, name)
      end
    end
    table.sort(functionNames)
    for _, name in ipairs(functionNames) do
      local full = tableName .. '.' .. name
      local entry = { name = full, call = package.loaded[tableName][name], table = group, counts = {} }
      entry.givesIds = name:find('ID') or name:find('Childs') or name:find('Parent') or name:find('ByName')
          or name:find('findObject') or name:find('^play') or name:find('^getPlaying')
      entryCount = entryCount + 1
      if kSkipped[full] then
        Write('skipped ' .. full .. ': ' .. kSkipped[full])
      elseif settings.skip and settings.skip:find(',' .. full .. ',', 1, true) then
        Write('skipped ' .. full .. ': VELLOMIRE_FUZZ_SKIP')
      elseif kLast[full] then
        table.insert(group.last, entry)
      else
        table.insert(group.entries, entry)
      end
    end
  end
  Write('tables ' .. #tables .. ', entries ' .. entryCount)
end

-- ---- Argument values

-- IDs of real objects: every ID some registry knows among the first ones handed out, the GUI packs and
-- locations by name, and later every whole number a call gives back.
local ids, known = {}, {}
local function AddId(iValue)
  if type(iValue) == 'number' and iValue >= 0 and iValue < 2147483648 and iValue == math.floor(iValue)
      and not known[iValue] and #ids < 4000 then
    known[iValue] = true
    table.insert(ids, iValue)
  end
end

local kNumbers = {
  0, 1, -1, 2, 3, 5, 10, 32, 100, 255, 256, 1000, 65535, 65536, 0.5, -0.5, 1.5, 1e-30, -0.0,
  2147483647, 2147483648, -2147483648, -2147483649, 4294967295, 4294967296, 2 ^ 53, 2 ^ 63, -2 ^ 63, 2 ^ 64,
  1e300, -1e300, 0 / 0, 1 / 0, -1 / 0,
}
local kStrings = {
  '', 'a', ' ', '\n', 'a\0b', '\255\254\253', '%s%s%n%d', '255;0;0;255', '1;2', '-1;-1', 'nan',
  -- numbers as Lua reads them from strings
  '1', '-1', ' 7 ', '0x7fffffff', '1e309', '-2147483649',
  string.rep('x', 10000), string.rep('wide text ', 2000),
  -- names and paths of the sample
  'Main', 'Hall', 'Cellar', 'Garden', 'Hud', 'Menu', 'Saves', 'Options', 'Loading', 'Restoring', 'hint', 'title',
  'click', 'tick', 'music', 'torch', 'lamp', 'crate', 'key', 'light', 'bar', 'cursor_hand', 'hand', 'grab',
  'quarter_turn', 'plain', 'slot1', 'loading', 'saves_title', 'Slots', 'Summary', 'Reset', 'Lamp', 'Crate',
  'Door', 'Torch', 'content', 'scroll', 'item', 'item_0', 'Saves/Slots', 'Hud/Reset', 'Hall/Lamp',
  'Textures/lamp.png', 'Textures/bar.png', 'Fonts/hint.fnt', 'Sounds/click.wav', 'Sounds/music.ogg',
  'Effects/torch.xml', 'Levels/Main/level.xml', 'Locale/credits.xml', 'config.xml', 'vellomire',
  -- paths that must lead nowhere
  '.', '..', '/', '/etc/passwd', '../../../../etc/passwd', 'Textures/../../../../etc/passwd', 'C:\\x',
}

local function Table()
  local kind = Below(6)
  if kind == 0 then return {} end
  if kind == 1 then return { 1, 2, 3 } end
  if kind == 2 then return { x = 1, y = 2, 0 / 0, 1 / 0 } end
  if kind == 3 then return { {}, { {} } } end
  if kind == 4 then
    local cycle = {}
    cycle[1] = cycle
    cycle.self = cycle
    return cycle
  end
  -- Every look into it raises an error.
  return setmetatable({}, {
    __index = function() error('index') end,
    __newindex = function() error('newindex') end,
    __len = function() error('len') end,
  })
end

-- Argument iPosition of an entry of iTable.
local function Value(iTable, iPosition)
  local kind = Below(100)
  -- The first arguments are mostly objects, the ones most entries look for first; the first mostly one of
  -- the table's kind.
  if iPosition == 1 and kind < 30 and #iTable.good > 0 then return Pick(iTable.good) end
  if iPosition == 1 and kind < 50 and #ids > 0 then return Pick(ids) end
  if iPosition == 2 and kind < 25 and #ids > 0 then return Pick(ids) end
  if kind < 15 and #ids > 0 then return Pick(ids) end
  if kind < 22 then return Below(1600) end
  if kind < 45 then return Pick(kNumbers) end
  if kind < 70 then return Pick(kStrings) end
  if kind < 75 then return nil end
  if kind < 82 then return Below(2) == 0 end
  if kind < 92 then return Table() end
  if kind < 96 then return function() end end
  return function() error('a handler that fails') end
end

local function Describe(iValue, iLength)
  local kind = type(iValue)
  if kind == 'string' then
    if #iValue > (iLength or 40) then
      return string.format('<%d bytes: %q...>', #iValue, iValue:sub(1, iLength or 16))
    end
    return string.format('%q', iValue)
  end
  if kind == 'number' then return string.format('%.17g', iValue) end
  if kind == 'table' then return getmetatable(iValue) and '<table raising>' or '<table>' end
  return tostring(kind == 'function' and 'function' or iValue)
end

-- ---- The calls

local done = 0
local slowest = {}

-- Runs the call, written to the log first and its outcome after it; every number it gives back may be an
-- ID. The call's success and error.
local function Run(iEntry, iArgs, iCount)
  done = done + 1
  local shown = {}
  for i = 1, iCount do
    shown[i] = Describe(iArgs[i])
  end
  Write('call ' .. done .. ' ' .. iEntry.name .. '(' .. table.concat(shown, ', ') .. ')')
  local start = os.clock()
  local results = { pcall(iEntry.call, unpack(iArgs, 1, iCount)) }
  local spent = os.clock() - start
  if spent > 1 then
    table.insert(slowest, string.format('slow %.1f s: call %d %s', spent, done, iEntry.name))
  end
  if results[1] then
    log:write('  ok\n')
    -- Only what entries that hand out objects give back: other numbers (times, positions) would make the
    -- draws depend on the machine's speed.
    if iEntry.givesIds then
      for i = 2, #results do
        if type(results[i]) == 'table' then
          for _, value in ipairs(results[i]) do AddId(value) end
        else
          AddId(results[i])
        end
      end
    end
  else
    log:write('  error ', Describe(tostring(results[2]), 160), '\n')
  end
  return results[1], results[2]
end

local function IsCountError(iMessage)
  return tostring(iMessage):find('Invalid number of arguments', 1, true) ~= nil
end

-- The argument counts each entry takes: every count up to kMaxArguments is tried with nils (a call of its
-- own), and those that do not fail with "Invalid number of arguments" are kept. The entries of kLast are
-- not tried (nils would run them); they get any count.
local function FindArgumentCounts()
  local nils = {}
  for count = 0, kMaxArguments do
    for _, group in ipairs(tables) do
      for _, entry in ipairs(group.entries) do
        local ok, message = Run(entry, nils, count)
        if ok or not IsCountError(message) then
          table.insert(entry.counts, count)
        end
      end
    end
  end
end

-- The IDs of real objects, and for each table those its entries find an object of their kind for: its
-- first getter of one argument ("get..." or "is...") that takes each ID without an error.
local function FindIds()
  for id = 0, 1500 do
    local guiOk, isGui = pcall(gui.isIDValid, id)
    local objectOk, isObject = pcall(object.isIDValid, id)
    if (guiOk and isGui) or (objectOk and isObject) then
      AddId(id)
    end
  end
  for _, name in ipairs({ 'Hud', 'Menu', 'Saves', 'Options', 'Loading', 'Restoring' }) do
    local ok, id = pcall(guiPack.getIDByName, name)
    if ok then AddId(id) end
  end
  for _, name in ipairs({ 'Hall', 'Cellar', 'Garden' }) do
    local ok, id = pcall(location.getIDByName, name)
    if ok then AddId(id) end
  end
  Write('ids ' .. #ids)
  for _, group in ipairs(tables) do
    for _, entry in ipairs(group.entries) do
      local getter = entry.name:match('%.get%u') or entry.name:match('%.is%u')
      if getter and entry.counts[1] ~= nil then
        local takesOne = false
        for _, count in ipairs(entry.counts) do
          takesOne = takesOne or count == 1
        end
        if takesOne then
          for _, id in ipairs(ids) do
            if Run(entry, { id }, 1) then
              table.insert(group.good, id)
            end
          end
          Write('good ' .. group.name .. ': ' .. #group.good .. ' by ' .. entry.name)
          break
        end
      end
    end
  end
end

local function CallOne(iEntry)
  local count = Below(kMaxArguments + 1)
  if #iEntry.counts > 0 and Below(10) ~= 0 then
    count = Pick(iEntry.counts)
  end
  local args = {}
  for i = 1, count do
    args[i] = Value(iEntry.table, i)
  end
  Run(iEntry, args, count)
end

-- A table, then one of its entries; in the last tenth of the drawn calls, at times one of kLast.
local function Draw(iLastPart)
  local group = Pick(tables)
  if iLastPart and #group.last > 0 and Below(2) == 0 then
    return Pick(group.last)
  end
  if #group.entries == 0 then
    return nil
  end
  return Pick(group.entries)
end

-- The application's handlers (game.getOnUpdate and the like) as the game started, put back after every
-- batch: on_update runs the fuzz itself, and on_exit decides whether closing the window ends the game.
local handlers = {}
local function KeepHandlers()
  for name, get in pairs(game) do
    local handler = name:match('^getOn(.+)$')
    if handler and game['setOn' .. handler] then
      handlers[handler] = get()
    end
  end
end
local function RestoreHandlers()
  for handler, text in pairs(handlers) do
    pcall(game['setOn' .. handler], text)
  end
  -- A paused game runs no on_update, and so no next batch.
  pcall(game.setPaused, false)
end

-- Frame 1 opens the sample's other GUI packs (with their list box, layout window and scroll bars), frame
-- 2 finds the entries, their argument counts and the IDs; the drawn calls follow, a batch a frame.
local frame, total = 0, 0
function FuzzStep()
  frame = frame + 1
  if frame == 1 then
    Write('seed ' .. settings.seed)
    KeepHandlers()
    for _, name in ipairs({ 'Saves', 'Options', 'Menu' }) do
      pcall(guiPack.load, name)
    end
    return
  end
  if frame == 2 then
    FindEntries()
    FindArgumentCounts()
    FindIds()
    Write('probed ' .. done)
    total = done + settings.calls
    RestoreHandlers()
    return
  end
  if done >= total then
    return
  end
  local lastPart = total - math.floor(settings.calls / 10)
  for _ = 1, settings.perFrame do
    if done >= total then break end
    local entry = Draw(done >= lastPart)
    if entry then
      CallOne(entry)
    end
  end
  RestoreHandlers()
  -- What follows in the log until the next call happened in the frame, outside every call.
  Write('frame after call ' .. done)
  if done >= total then
    for _, line in ipairs(slowest) do Write(line) end
    Write('done ' .. done)
  end
end
