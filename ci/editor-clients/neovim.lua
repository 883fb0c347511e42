-- Run by ci/editors as `nvim --headless -u NONE -i NONE -c 'luafile
-- neovim.lua'` (neovim 0.7, which has no vim.lsp.start): opens KORVAN_FILE
-- with the encodings of the guide's set-up, attaches `KORVAN_LINT --lsp` and
-- writes each diagnostic where neovim shows it, in korvan-lint's own form
-- (LINE:COLUMN: Fehler|Warnung|Hinweis: text, COLUMN in characters), to
-- KORVAN_OUT. Then it edits the buffer (the two lines of KORVAN_EDIT),
-- applies the quick fix offered for the first, writes the diagnostics then
-- to KORVAN_OUT_EDITED, saves the buffer
-- and stops the server, which must end with status 0. Any failure ends
-- neovim with status 1.
local lint = os.getenv('KORVAN_LINT')
local file = os.getenv('KORVAN_FILE')

local function fail(text)
  io.stderr:write('neovim: ' .. text .. '\n')
  vim.cmd('cquit 1')
end

-- Each push counted, to tell the diagnostics of an edit from those before.
local pushes = 0
local publish = vim.lsp.handlers['textDocument/publishDiagnostics']
vim.lsp.handlers['textDocument/publishDiagnostics'] = function(...)
  publish(...)
  pushes = pushes + 1
end
local server_status

-- The guide's set-up, as in an init.lua, with the server's exit status
-- kept and a short wait before a change is sent.
vim.opt.fileencodings = 'ucs-bom,utf-8,cp437'
local korvan_lint
vim.api.nvim_create_autocmd({ 'BufReadPost', 'BufNewFile' }, {
  pattern = '*.txt',
  callback = function(event)
    if not (korvan_lint and vim.lsp.get_client_by_id(korvan_lint)) then
      korvan_lint = vim.lsp.start_client({
        name = 'korvan-lint',
        cmd = { lint, '--lsp' },
        root_dir = vim.fn.fnamemodify(event.file, ':p:h'),
        flags = { debounce_text_changes = 20 },
        on_exit = function(code) server_status = code end,
      })
    end
    vim.lsp.buf_attach_client(event.buf, korvan_lint)
  end,
})

vim.cmd('edit ' .. vim.fn.fnameescape(file))
local buffer = vim.api.nvim_get_current_buf()
local client = korvan_lint
if not client then fail('korvan-lint --lsp did not start') end

local severities = { 'Fehler', 'Warnung', 'Hinweis', 'Hinweis' }

local function write_diagnostics(name)
  local lines = {}
  for _, diagnostic in ipairs(vim.diagnostic.get(buffer)) do
    if diagnostic.source ~= 'korvan-lint' then
      fail('source ' .. tostring(diagnostic.source))
    end
    local text = vim.api.nvim_buf_get_lines(buffer, diagnostic.lnum,
                                            diagnostic.lnum + 1, false)[1] or ''
    -- The byte column neovim holds, as the characters before it.
    local characters = vim.str_utfindex(text, math.min(diagnostic.col, #text))
    table.insert(lines, string.format('%d:%d: %s: %s', diagnostic.lnum + 1,
                                      characters + 1,
                                      severities[diagnostic.severity],
                                      diagnostic.message))
  end
  local out = assert(io.open(name, 'wb'))
  out:write(table.concat(lines, '\n'), #lines > 0 and '\n' or '')
  out:close()
end

if not vim.wait(5000, function() return pushes > 0 end, 10) then
  fail('no diagnostics after opening ' .. file)
end
write_diagnostics(os.getenv('KORVAN_OUT'))

-- The edit: a line put in front of the third, the line after it
-- replaced, as an author types; neovim sends each change as an edit.
local edit = vim.fn.readfile(os.getenv('KORVAN_EDIT'))
local seen = pushes
vim.api.nvim_buf_set_lines(buffer, 2, 2, false, { edit[1] })
vim.api.nvim_buf_set_lines(buffer, 3, 4, false, { edit[2] })
if not vim.wait(5000, function() return pushes > seen end, 10) then
  fail('no diagnostics after the edit')
end
-- A second push may follow for the second change: wait until it is quiet.
local function wait_quiet()
  repeat
    seen = pushes
    vim.wait(300, function() return pushes > seen end, 10)
  until pushes == seen
end
wait_quiet()

-- The inserted line, blanks before a marker, has a quick fix: applied as
-- neovim applies it, the blanks are gone and nothing else.
local fixed = edit[1]:gsub('^%s+', '')
local answers = vim.lsp.buf_request_sync(buffer, 'textDocument/codeAction', {
  textDocument = vim.lsp.util.make_text_document_params(buffer),
  range = { start = { line = 2, character = 0 }, ['end'] = { line = 2, character = 0 } },
  context = { diagnostics = {} },
}, 5000)
local actions = answers and answers[client] and answers[client].result or {}
if #actions ~= 1 or actions[1].kind ~= 'quickfix' then
  fail('code actions for line 3: ' .. vim.inspect(actions))
end
seen = pushes
vim.lsp.util.apply_workspace_edit(actions[1].edit, 'utf-16')
local line = vim.api.nvim_buf_get_lines(buffer, 2, 3, false)[1]
if line ~= fixed then fail('the quick fix made line 3 ' .. vim.inspect(line)) end
if not vim.wait(5000, function() return pushes > seen end, 10) then
  fail('no diagnostics after the quick fix')
end
wait_quiet()
write_diagnostics(os.getenv('KORVAN_OUT_EDITED'))
vim.cmd('silent write')

vim.lsp.stop_client(client)
if not vim.wait(5000, function() return server_status ~= nil end, 10) then
  fail('korvan-lint --lsp did not end after shutdown and exit')
end
if server_status ~= 0 then
  fail('korvan-lint --lsp ended with status ' .. server_status)
end
vim.cmd('qall!')
