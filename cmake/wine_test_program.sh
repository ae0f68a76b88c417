#!/bin/sh
# Runs one Windows program under Wine (the emulator of the Windows build's tests). When the Vulkan
# validation layer is configured from the Unix side (VK_LAYER_SETTINGS_PATH, as `./run test windows`
# does), this program's findings go to a log of its own: they are printed and fail this program, and
# are added to the run's log. A setting made inside the Windows process cannot reach the layer, which
# runs beneath Wine and reads only the Unix environment.
wine=${KELVARIN_WINE:-/usr/lib/wine/wine64}
settings=${VK_LAYER_SETTINGS_PATH:-}
if [ -z "$settings" ] || [ ! -f "$settings" ]; then
  exec "$wine" "$@"
fi
own=$(mktemp -d) || exec "$wine" "$@"
sed "s|^khronos_validation.log_filename = .*|khronos_validation.log_filename = $own/validation.log|" \
  "$settings" >"$own/vk_layer_settings.txt"
VK_LAYER_SETTINGS_PATH=$own/vk_layer_settings.txt "$wine" "$@"
status=$?
if [ -s "$own/validation.log" ]; then
  echo "Vulkan validation layer (beneath Wine) reported:" >&2
  cat "$own/validation.log" >&2
  run_log=$(sed -n 's/^khronos_validation.log_filename = //p' "$settings")
  [ -n "$run_log" ] && cat "$own/validation.log" >>"$run_log"
  [ "$status" -eq 0 ] && status=1
fi
rm -rf "$own"
exit "$status"
