# Sourced by the encoder benchmarks: a temporary XDG_CONFIG_HOME ($home) whose
# settings file has the encoder read the virtual card's player and stream,
# protected with $key, to the receiver at 127.0.0.1:$port, without the web
# interface. Removed on exit.
key=000102030405060708090a0b0c0d0e0f
port=$((20000 + RANDOM % 20000))
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/tarvocom"
printf '%s\r\n' "[Input sound card]" "Device ID=composite_player (JACK Audio Connection Kit)" \
  "[Orvane Tarvocom Encoder]" "Orvane Tarvocom  version=4" "Password protect stream=1" \
  "Stream hash key=$key" "Number of active outputs=1" "Orvane Tarvocom Enabled 0=1" \
  "Orvane Tarvocom IP 0=127.0.0.1" "Orvane Tarvocom Port 0=$port" "[Web interface]" "Port=0" \
  > "$home/tarvocom/tarvocom.ini"
