
ORVA_INSTALL_SCRIPT
# Removal, second half: runs the official installer from the file; on failure the file stays.
chmod 700 /tmp/orva-installer-from-app.sh
sh /tmp/orva-installer-from-app.sh --uninstall
rm -f /tmp/orva-installer-from-app.sh
echo "ORVA_DONE=ORVA Gateway удалён. Отдельная копия осталась на контроллере."
