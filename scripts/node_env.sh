# shellcheck shell=bash
# Sourced by the scripts that run node or npm: the Node.js that set-up fetched into .tools/node, when it did,
# comes first on PATH. (The Makefile puts the same folder first for its recipes.)
quorvane_node_bin="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/.tools/node/bin"
if [ -d "$quorvane_node_bin" ]; then
  case ":$PATH:" in
    *":$quorvane_node_bin:"*) ;;
    *) PATH="$quorvane_node_bin:$PATH" && export PATH ;;
  esac
fi
unset quorvane_node_bin
