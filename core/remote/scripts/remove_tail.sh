
ORVA_INSTALL_SCRIPT
# Removal, second half: runs the official installer from the file, with nothing on its standard input
# (the rest of this script is there); on failure the file stays for a look at what ran.
sh "$INSTALLER" --uninstall </dev/null
rm -f "$INSTALLER"
echo "ORVA_DONE=ORVA Gateway удалён. Отдельная копия осталась на контроллере."
