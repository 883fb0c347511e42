;;; eglot.el --- run by ci/editors as `emacs --batch -Q -l eglot.el'  -*- lexical-binding: t -*-
;; Opens KORVAN_FILE (auto-mode-alist gives the mode, file-coding-system-alist
;; the coding, as in the guide), has eglot attach `KORVAN_LINT --lsp' through the guide's set-up, and writes each
;; diagnostic where flymake puts it, in korvan-lint's own form
;; (LINE:COLUMN: Fehler|Warnung|Hinweis: text, COLUMN in characters), to
;; KORVAN_OUT.  Then it edits the buffer (the two lines of KORVAN_EDIT),
;; writes the diagnostics of the edit to KORVAN_OUT_EDITED, saves the
;; buffer and shuts the server down, which must end with status 0.  Any
;; failure ends emacs with status 1.
(require 'package)
(add-to-list 'package-directory-list "/usr/share/emacs/site-lisp/elpa")
(package-initialize)
(require 'eglot)
(require 'cl-lib)

(defun korvan-fail (format-string &rest arguments)
  (princ (concat "emacs: " (apply #'format format-string arguments) "\n")
         #'external-debugging-output)
  (kill-emacs 1))

(defmacro korvan-wait (seconds what condition)
  `(with-timeout (,seconds (korvan-fail "timed out waiting for %s" ,what))
     (while (not ,condition) (accept-process-output nil 0.02))))

;; The guide's set-up, as in an init file, for any *.txt here (the guide's
;; pattern is "/hilfe/[^/]*\\.txt\\'").
(define-derived-mode korvan-help-mode text-mode "Korvan-Hilfe")
(add-to-list 'auto-mode-alist '("\\.txt\\'" . korvan-help-mode))
(defun korvan-help-coding (arguments)
  "The coding of the help source (nth 1 ARGUMENTS) as korvan-lint reads it:
UTF-16 by its byte-order mark or by the NULs of its ASCII characters,
UTF-8 if its bytes are, else code page 437; the line ends as they are."
  (let ((file (nth 1 arguments)))
    (if (not (and (stringp file) (file-readable-p file)))
        'cp437
      (with-temp-buffer
        (set-buffer-multibyte nil)
        (insert-file-contents-literally file)
        (goto-char (point-min))
        (cond ((looking-at "\xff\xfe") 'utf-16le-with-signature)
              ((looking-at "\xfe\xff") 'utf-16be-with-signature)
              ((looking-at "\\(?:[^\0]\0\\)\\{2\\}") 'utf-16le)
              ((looking-at "\\(?:\0[^\0]\\)\\{2\\}") 'utf-16be)
              ((eq (coding-system-base
                    (with-coding-priority '(utf-8)
                      (detect-coding-region (point-min) (point-max) t)))
                   'utf-8)
               'utf-8)
              (t 'cp437))))))
(add-to-list 'file-coding-system-alist '("\\.txt\\'" . korvan-help-coding))
(add-to-list 'eglot-server-programs
             `((korvan-help-mode) . (,(getenv "KORVAN_LINT") "--lsp")))
(add-hook 'korvan-help-mode-hook #'eglot-ensure)

(find-file (getenv "KORVAN_FILE"))
(unless (eq major-mode 'korvan-help-mode)
  (korvan-fail "auto-mode-alist did not set the mode"))
;; The coding the file's bytes call for, with their line ends; ci/editors
;; names the folder of each run by them (eglot-cp437-crlf, say).
(let* ((form (file-name-nondirectory
              (directory-file-name (file-name-directory (getenv "KORVAN_FILE")))))
       (expected (if (string-match-p "-cp437-" form) 'cp437 'utf-8))
       (ends (if (string-match-p "-crlf\\'" form) 1 0)))
  (unless (and (eq (coding-system-base buffer-file-coding-system) expected)
               (eql (coding-system-eol-type buffer-file-coding-system) ends))
    (korvan-fail "the file was read as %s, not %s with %s line ends"
                 buffer-file-coding-system expected (if (= ends 1) "CR LF" "LF"))))

;; eglot-ensure waits for the end of a command, and flymake for a command
;; to start checking; batch mode runs no command loop.
(run-hooks 'post-command-hook)
(unless (eglot-current-server) (korvan-fail "eglot did not connect"))

;; The author stops typing: eglot sends the change, and flymake checks,
;; from idle timers, which batch mode, never idle, does not run by itself.
(defun korvan-idle ()
  (dolist (timer (copy-sequence timer-idle-list))
    (timer-event-handler timer)))

(defvar korvan-pushes 0)
(cl-defmethod eglot-handle-notification :after
  (_server (_method (eql textDocument/publishDiagnostics)) &key &allow-other-keys)
  (cl-incf korvan-pushes))

(flymake-start)
(korvan-wait 5 "the diagnostics after opening" (flymake-diagnostics))

(defun korvan-write-diagnostics (name)
  (let (lines)
    (dolist (diagnostic (flymake-diagnostics))
      (let* ((begin (flymake-diagnostic-beg diagnostic))
             (text (flymake-diagnostic-text diagnostic))
             (prefix "korvan-lint: "))
        (unless (string-prefix-p prefix text)
          (korvan-fail "diagnostic without korvan-lint as its source: %s" text))
        (save-excursion
          (goto-char begin)
          (push (format "%d:%d: %s: %s" (line-number-at-pos)
                        (1+ (- begin (line-beginning-position)))
                        (pcase (flymake-diagnostic-type diagnostic)
                          ('eglot-error "Fehler")
                          ('eglot-warning "Warnung")
                          (_ "Hinweis"))
                        (substring text (length prefix)))
                lines))))
    (let ((coding-system-for-write 'utf-8-unix))
      (with-temp-file name
        (dolist (line (nreverse lines)) (insert line "\n"))))))

(korvan-write-diagnostics (getenv "KORVAN_OUT"))

;; The edit: a line put in front of the third, the line after it replaced,
;; as an author types; eglot sends each change as an edit.
(let ((seen korvan-pushes)
      (edit (with-temp-buffer
              (let ((coding-system-for-read 'utf-8-unix))
                (insert-file-contents (getenv "KORVAN_EDIT")))
              (split-string (buffer-string) "\n"))))
  (goto-char (point-min))
  (forward-line 2)
  (insert (nth 0 edit) "\n")
  (delete-region (point) (line-end-position))
  (insert (nth 1 edit))
  (korvan-idle)
  (korvan-wait 5 "the diagnostics after the edit" (> korvan-pushes seen))
  ;; Until no push has come for a second, beyond eglot's and flymake's
  ;; idle timers.
  (while (progn (setq seen korvan-pushes)
                (accept-process-output nil 1)
                (korvan-idle)
                (> korvan-pushes seen))))
(korvan-write-diagnostics (getenv "KORVAN_OUT_EDITED"))
(let ((make-backup-files nil)) (save-buffer))

;; What eglot-shutdown sends, without its deleting the process right after
;; "exit", which would hide the status the server ends with.
(let* ((server (eglot-current-server))
       (process (jsonrpc--process server)))
  (setf (eglot--shutdown-requested server) t)
  (let ((answer (jsonrpc-request server :shutdown nil :timeout 5)))
    (when answer (korvan-fail "shutdown answered %S" answer)))
  (jsonrpc-notify server :exit nil)
  (korvan-wait 5 "korvan-lint --lsp to end" (not (process-live-p process)))
  (unless (and (eq (process-status process) 'exit)
               (= (process-exit-status process) 0))
    (korvan-fail "korvan-lint --lsp ended with %s %s" (process-status process)
                 (process-exit-status process))))
(kill-emacs 0)
