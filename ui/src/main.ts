import { mount } from "svelte";
import App from "./components/App.svelte";
import ViewerApp from "./components/ViewerApp.svelte";
import "./styles.css";

// Nothing may be dragged out of the page, in either window.
document.addEventListener("dragstart", (e) => e.preventDefault());

const target = document.getElementById("app");
if (target) {
  const viewer = new URLSearchParams(window.location.search).get("viewer") === "1";
  if (viewer) mount(ViewerApp, { target });
  else mount(App, { target });
}
