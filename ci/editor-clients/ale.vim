" Run by ci/editors as `vim -Nu NONE -i NONE -Es -S ale.vim` (vim 9, ALE
" 3.3): opens $KORVAN_FILE, code page 437 or UTF-8, with vim's usual
" encoding=utf-8, has ALE attach `$KORVAN_LINT --lsp` through the guide's
" set-up (positions in bytes of UTF-8, as ALE's columns are) and writes each
" diagnostic where vim shows it, in korvan-lint's own form (LINE:COLUMN:
" Fehler|Warnung: text, COLUMN in characters; ALE shows notes as warnings),
" to $KORVAN_OUT. Then it edits the buffer (the two lines of $KORVAN_EDIT),
" writes the diagnostics of the edit to $KORVAN_OUT_EDITED and saves the
" buffer. ALE ends the server by killing it, so there is no status to
" check. Any failure ends vim with status 1.
function! s:Fail(text) abort
  call writefile(['vim: ' . a:text], '/dev/stderr')
  cquit 1
endfunction

" vim's encoding as in a UTF-8 locale, whatever the locale CI runs in.
set encoding=utf-8

" The guide's set-up, as in a vimrc (there `packadd! ale`, whose plugin vim
" then loads at its start, which it does not do here).
set fileencodings=ucs-bom,utf-8,cp437
packadd ale
autocmd BufRead,BufNewFile *.txt setfiletype korvanhilfe
call ale#linter#Define('korvanhilfe', {
\   'name': 'korvan-lint',
\   'lsp': 'stdio',
\   'executable': $KORVAN_LINT,
\   'command': '%e --lsp',
\   'project_root': {buffer -> fnamemodify(bufname(buffer), ':p:h')},
\   'initialization_options': {'korvan': {'positionEncoding': 'utf-8'}},
\})
let g:ale_linters = {'korvanhilfe': ['korvan-lint']}

execute 'edit ' . fnameescape($KORVAN_FILE)
if &filetype isnot# 'korvanhilfe'
  call s:Fail('the autocommand did not set the file type')
endif

" Waits up to five seconds for ALE's count of handled results to pass `seen`.
function! s:WaitPast(seen, what) abort
  let l:waited = 0
  while get(b:, 'ale_linted', 0) <= a:seen
    if l:waited >= 500
      call s:Fail('timed out waiting for ' . a:what)
    endif
    sleep 10m
    let l:waited += 1
  endwhile
endfunction

function! s:WriteDiagnostics(name) abort
  let l:lines = []
  for l:item in ale#engine#GetLoclist(bufnr(''))
    " The byte column vim holds, as the characters before it.
    let l:before = strpart(getline(l:item.lnum), 0, l:item.col - 1)
    call add(l:lines, printf('%d:%d: %s: %s', l:item.lnum,
    \   strchars(l:before) + 1, l:item.type is# 'E' ? 'Fehler' : 'Warnung',
    \   l:item.text))
  endfor
  call writefile(l:lines, a:name)
endfunction

ALELint
call s:WaitPast(0, 'the diagnostics after opening')
call s:WriteDiagnostics($KORVAN_OUT)

" The edit: a line put in front of the third, the line after it replaced.
let s:edit = readfile($KORVAN_EDIT)
let s:seen = b:ale_linted
call append(2, s:edit[0])
call setline(4, s:edit[1])
ALELint
call s:WaitPast(s:seen, 'the diagnostics after the edit')
" Until no result has come for half a second.
while 1
  let s:seen = b:ale_linted
  sleep 500m
  if b:ale_linted == s:seen
    break
  endif
endwhile
call s:WriteDiagnostics($KORVAN_OUT_EDITED)
silent write
qall!
