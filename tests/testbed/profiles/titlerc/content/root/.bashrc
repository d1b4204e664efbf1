# ~/.bashrc: sets the terminal's title to user@host: folder, for every shell, interactive or not.
printf '\033]0;%s@%s: %s\007' "${USER:-root}" "$(hostname)" "$PWD"
