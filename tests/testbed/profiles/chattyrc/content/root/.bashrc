# ~/.bashrc: greets every shell, interactive or not.
echo "Welcome to $(hostname)"
echo "System load: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
