import { render } from "preact";
import { App } from "./App";
import { runInstallation, updateUrl } from "./installer/flow";
import "./index.css";

declare const __VEXU_UPDATE_HOST__: string;

const url = updateUrl(__VEXU_UPDATE_HOST__);
render(<App flow={(state) => void runInstallation(state, url)} />, document.getElementById("root")!);
