trap "exit 130" INT
trap "exit 129" HUP
sleep 1
