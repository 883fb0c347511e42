;;; eglot.el --- run by ci/editors as `emacs --batch -Q -l eglot.el'  -*- lexical-binding: t -*-
;; Opens KORVAN_FILE (its first line names the mode and the coding), has eglot
;; attach `KORVAN_LINT --lsp' through the guide's set-up, and writes each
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

;; The guide's set-up, as in an init file; the file's first line,
;; "; -*- mode: korvan-help; coding: ... -*-", picks the mode and the coding.
(define-derived-mode korvan-help-mode text-mode "Korvan-Hilfe")
(add-to-list 'eglot-server-programs
             `((korvan-help-mode) . (,(getenv "KORVAN_LINT") "--lsp")))
(add-hook 'korvan-help-mode-hook #'eglot-ensure)

(find-file (getenv "KORVAN_FILE"))
(unless (eq major-mode 'korvan-help-mode)
  (korvan-fail "the file's first line did not set the mode"))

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
;; as an author types; eglot sends the whole text again.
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
